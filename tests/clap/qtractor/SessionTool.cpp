// What the qtractor session test needs around qtractor itself: the state
// blob a session carries (base64 of Qt's compressed form: the length as a
// 4-byte big-endian number, then a zlib stream), the Gain a saved session
// restores, and the recorded output checked against the VST plug-in's.
//
//   clap_session_tool state DB             the blob for a Qorv at DB decibels
//   clap_session_tool restores FILE.qtr    the Gain the session's blob restores
//   clap_session_tool compare FILE.wav DB  channel 1 the input, 2–7 the outputs
#include <sndfile.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ClapHost.h"
#include "Processor.h"
#include "TestHost.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string toBase64(const std::vector<std::uint8_t>& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{in[i]} << 16) |
                            (i + 1 < in.size() ? std::uint32_t{in[i + 1]} << 8 : 0) |
                            (i + 2 < in.size() ? std::uint32_t{in[i + 2]} : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::vector<std::uint8_t> fromBase64(const std::string& in) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : in) {
    const char* at = std::find(kAlphabet, kAlphabet + 64, c);
    if (at == kAlphabet + 64) continue;  // padding, white space
    bits = (bits << 6) | static_cast<std::uint32_t>(at - kAlphabet);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

std::vector<std::uint8_t> qCompress(const std::vector<std::uint8_t>& in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::vector<std::uint8_t> out(4 + size);
  const auto n = static_cast<std::uint32_t>(in.size());
  out[0] = static_cast<std::uint8_t>(n >> 24);
  out[1] = static_cast<std::uint8_t>(n >> 16);
  out[2] = static_cast<std::uint8_t>(n >> 8);
  out[3] = static_cast<std::uint8_t>(n);
  if (compress(out.data() + 4, &size, in.data(), static_cast<uLong>(in.size())) != Z_OK) return {};
  out.resize(4 + size);
  return out;
}

std::vector<std::uint8_t> qUncompress(const std::vector<std::uint8_t>& in) {
  if (in.size() < 4) return {};
  uLongf size = (uLongf{in[0]} << 24) | (uLongf{in[1]} << 16) | (uLongf{in[2]} << 8) | in[3];
  std::vector<std::uint8_t> out(size);
  if (uncompress(out.data(), &size, in.data() + 4, static_cast<uLong>(in.size() - 4)) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

int state(double db) {
  claphost::Module module;
  claphost::Host host(module);
  host.flushGain(db);
  std::printf("%s\n", toBase64(qCompress(host.save())).c_str());
  return 0;
}

int restores(const char* session) {
  std::ifstream file(session);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string open = "<config key=\"state\">";
  const std::size_t from = text.find(open);
  const std::size_t to = text.find("</config>", from);
  if (from == std::string::npos || to == std::string::npos) {
    std::fprintf(stderr, "no state in %s\n", session);
    return 1;
  }
  const auto bytes =
      qUncompress(fromBase64(text.substr(from + open.size(), to - from - open.size())));
  claphost::Module module;
  claphost::Host host(module);
  if (!host.load(bytes)) {
    std::fprintf(stderr, "Qorv refuses the state in %s\n", session);
    return 1;
  }
  std::printf("restores %g dB\n", host.gainDb());
  return 0;
}

// The recording's input through qorv.so in blocks of the JACK period (the
// recording starts at a period, qtractor runs the plug-in once per period).
int compare(const char* wav, double db) {
  SF_INFO info{};
  SNDFILE* file = sf_open(wav, SFM_READ, &info);
  if (file == nullptr || info.channels != 7) {
    std::fprintf(stderr, "%s: not a 7-channel recording\n", wav);
    return 1;
  }
  std::vector<float> frames(static_cast<std::size_t>(info.frames) * 7);
  const sf_count_t n = sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  constexpr std::size_t kBlock = 1024;
  const std::size_t total = static_cast<std::size_t>(n) / kBlock * kBlock;
  std::vector<std::vector<float>> in(6, std::vector<float>(total)),
      out(6, std::vector<float>(total));
  float peak = 0.0f;
  for (std::size_t i = 0; i < total; ++i) {
    for (auto& c : in) c[i] = frames[i * 7];
    peak = std::max(peak, std::fabs(frames[i * 7]));
  }
  if (peak < 0.1f) {
    std::fprintf(stderr, "the recorded input is silent\n");
    return 1;
  }
  // The plug-in ran before the recording began: the comparison starts with
  // a block of silence, after which its carried state is a new instance's.
  std::size_t start = total;
  for (std::size_t at = 0; at + kBlock <= total; at += kBlock)
    if (std::all_of(in[0].begin() + static_cast<std::ptrdiff_t>(at),
                    in[0].begin() + static_cast<std::ptrdiff_t>(at + kBlock),
                    [](float v) { return v == 0.0f; })) {
      start = at;
      break;
    }
  if (total - start < 16 * kBlock) {
    std::fprintf(stderr, "no silent block early in the recording\n");
    return 1;
  }
  testhost::Host vst;
  vst.setParameter(2, qorv::gainOfDb(static_cast<std::int32_t>(db)));
  for (std::size_t at = start; at < total; at += kBlock) {
    float* ins[6];
    float* outs[6];
    for (std::size_t c = 0; c < 6; ++c) {
      ins[c] = in[c].data() + at;
      outs[c] = out[c].data() + at;
    }
    vst.process(ins, outs, static_cast<qorv::vst2::int32>(kBlock));
  }
  // 32-bit integer samples: the recording rounds each value to 2^-31.
  double worst = 0.0, num = 0.0, den = 0.0;
  std::size_t worstAt = 0;
  for (std::size_t c = 0; c < 6; ++c)
    for (std::size_t i = start; i < total; ++i) {
      const double got = frames[i * 7 + 1 + c];
      const double x = in[c][i];
      const double d = std::fabs(got - static_cast<double>(out[c][i]));
      if (d > worst) {
        worst = d;
        worstAt = i;
      }
      num += got * x;
      den += x * x;
    }
  std::printf("%zu frames from %zu, gain %.3f dB, largest difference from qorv.so %.3g at %zu\n",
              total - start, start, 20.0 * std::log10(num / den), worst, worstAt);
  return worst <= 1e-6 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "state" && argc == 3) return state(std::atof(argv[2]));
  if (command == "restores" && argc == 3) return restores(argv[2]);
  if (command == "compare" && argc == 4) return compare(argv[2], std::atof(argv[3]));
  std::fprintf(stderr,
               "usage: clap_session_tool state DB | restores FILE.qtr | compare FILE.wav DB\n");
  return 2;
}
