// qorv_peers: Qorv and Qorv Lookahead beside the true-peak limiters a Linux
// user has (Peers.h, through lilv), over 20 s of the benchmarks' programme
// at 48 kHz in 512-frame blocks, +12 dB of drive into a -1 dBTP ceiling.
// Prints per plug-in and layout its latency, the output's sample peak, its
// true peak by an independent 16x windowed-sinc interpolation, the
// integrated loudness (libebur128) and the loudness gained over the input.
// With --wav DIR it also writes each output as a float WAV, so that another
// meter (scripts/compare-peers.sh runs sox) can check the figures.
// Its speed is qorv_bench's (PeerBench.cpp, LookaheadBench.cpp).
#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Description.h"
#include "Instance.h"
#include "Parameters.h"
#include "PeerHost.h"
#include "Peers.h"
#include "Program.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 512;
constexpr std::size_t kFrames = 20 * 48000;
// Silence after the programme, longer than any latency here, so every
// output holds the whole programme.
constexpr std::size_t kTail = 48000;
constexpr double kPi = 3.14159265358979323846;

using Signal = std::vector<std::vector<float>>;  // channels of frames
using Block = std::function<void(const float* const*, float* const*, std::uint32_t)>;

// The largest |x(t)| between and on the samples, at 16 points per sample:
// a Kaiser-windowed sinc (beta 10) over 64 samples around each point,
// evaluated in double. Its own arithmetic, sharing nothing with Qorv's.
double truePeak(const Signal& x) {
  constexpr int kPhases = 16, kHalf = 32;
  static const auto taps = [] {
    std::array<std::array<double, 2 * kHalf>, kPhases> c{};
    const double beta = 10.0, norm = std::cyl_bessel_i(0.0, beta);
    for (int p = 0; p < kPhases; ++p)
      for (int i = -kHalf; i < kHalf; ++i) {
        const double d = double(p) / kPhases + i;  // t - m for the sample m = n - i
        const double r = d / kHalf;
        const double w =
            std::abs(r) < 1.0 ? std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / norm : 0.0;
        const double s = d == 0.0 ? 1.0 : std::sin(kPi * d) / (kPi * d);
        c[static_cast<std::size_t>(p)][static_cast<std::size_t>(i + kHalf)] = s * w;
      }
    return c;
  }();
  double peak = 0.0;
  for (const auto& ch : x) {
    const auto n = static_cast<std::ptrdiff_t>(ch.size());
    for (std::ptrdiff_t k = 0; k < n; ++k) {
      peak = std::max(peak, std::abs(double(ch[static_cast<std::size_t>(k)])));
      for (int p = 1; p < kPhases; ++p) {
        double y = 0.0;
        const auto& c = taps[static_cast<std::size_t>(p)];
        for (int i = -kHalf; i < kHalf; ++i) {
          const std::ptrdiff_t m = k - i;
          if (m >= 0 && m < n)
            y += c[static_cast<std::size_t>(i + kHalf)] * double(ch[static_cast<std::size_t>(m)]);
        }
        peak = std::max(peak, std::abs(y));
      }
    }
  }
  return peak;
}

double samplePeak(const Signal& x) {
  double peak = 0.0;
  for (const auto& ch : x)
    for (float v : ch) peak = std::max(peak, std::abs(double(v)));
  return peak;
}

double dB(double linear) { return 20.0 * std::log10(linear); }

// Integrated loudness in LUFS; 6 channels are 5.1 (L R C LFE Ls Rs, LFE
// unweighted as BS.1770 leaves it out).
double loudness(const Signal& x) {
  const auto channels = static_cast<unsigned>(x.size());
  ebur128_state* st = ebur128_init(channels, static_cast<unsigned long>(kRate), EBUR128_MODE_I);
  if (channels == 6) {
    const int map[] = {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                       EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    for (unsigned c = 0; c < 6; ++c) ebur128_set_channel(st, c, map[c]);
  }
  const std::size_t frames = x[0].size();
  std::vector<float> interleaved(frames * channels);
  for (std::size_t i = 0; i < frames; ++i)
    for (unsigned c = 0; c < channels; ++c) interleaved[i * channels + c] = x[c][i];
  ebur128_add_frames_float(st, interleaved.data(), frames);
  double lufs = 0.0;
  ebur128_loudness_global(st, &lufs);
  ebur128_destroy(&st);
  return lufs;
}

// The programme and the tail through block, 512 frames at a time.
Signal run(const Signal& in, const Block& block) {
  const std::size_t channels = in.size(), total = in[0].size() + kTail;
  Signal padded(channels), out(channels, std::vector<float>(total));
  for (std::size_t c = 0; c < channels; ++c) {
    padded[c] = in[c];
    padded[c].resize(total, 0.0f);
  }
  std::vector<const float*> ip(channels);
  std::vector<float*> op(channels);
  for (std::size_t at = 0; at < total; at += kBlock) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kBlock, total - at));
    for (std::size_t c = 0; c < channels; ++c) {
      ip[c] = padded[c].data() + at;
      op[c] = out[c].data() + at;
    }
    block(ip.data(), op.data(), n);
  }
  return out;
}

void writeWav(const std::string& path, const Signal& x) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(kRate);
  info.channels = static_cast<int>(x.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return;
  }
  const std::size_t frames = x[0].size();
  std::vector<float> interleaved(frames * x.size());
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < x.size(); ++c) interleaved[i * x.size() + c] = x[c][i];
  sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(frames));
  sf_close(f);
}

std::string fileName(const std::string& name, std::size_t channels) {
  std::string s;
  for (char c : name)
    s += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '-';
  return s + (channels == 6 ? "-5.1" : "-stereo") + ".wav";
}

struct Row {
  std::string name;
  Signal out;
  std::uint32_t latency;
};

void print(const Row& r, double inLufs, const char* wavDir) {
  const double lufs = loudness(r.out);
  std::printf("%-22s %-7s %7u %9.2f %9.2f %9.2f %8.2f\n", r.name.c_str(),
              r.out.size() == 6 ? "5.1" : "stereo", r.latency, dB(samplePeak(r.out)),
              dB(truePeak(r.out)), lufs, lufs - inLufs);
  if (wavDir != nullptr)
    writeWav(std::string(wavDir) + "/" + fileName(r.name, r.out.size()), r.out);
  std::fflush(stdout);
}

// Qorv (Maximizer) or Qorv Lookahead through the core instance, Gain 12 dB,
// the Lookahead's Ceiling at -1.0 dBTP.
Row core(const qorv::Description& d, const Signal& in) {
  qorv::Instance instance(d);
  instance.prepare(kRate, kBlock);
  instance.setChannels(static_cast<std::int32_t>(in.size()));
  instance.setGain(0.5f);
  instance.setCeiling(qorv::ceilingOfSetting(qorv::kCeilingDefault));
  instance.activate(true);
  Signal out = run(in, [&](const float* const* i, float* const* o, std::uint32_t n) {
    instance.process(i, o, static_cast<std::int32_t>(n));
  });
  return {d.name, std::move(out), instance.latency()};
}

}  // namespace

int main(int argc, char** argv) {
  const char* wavDir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc) {
      wavDir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: qorv_peers [--wav DIR]\n");
      return 2;
    }
  }
  auto material = bench::programMaterial(kFrames);
  const Signal surround(material.begin(), material.end());
  const Signal stereo(material.begin(), material.begin() + 2);
  const bench::Lv2World world;

  std::printf("48 kHz, %zu s of programme in %u-frame blocks, +12 dB into -1 dBTP\n",
              kFrames / 48000, kBlock);
  std::printf("%-22s %-7s %7s %9s %9s %9s %8s\n", "plug-in", "layout", "latency", "peak dBFS",
              "TP dBTP", "LUFS", "gained");
  for (const Signal* in : {&stereo, &surround}) {
    const double inLufs = loudness(*in);
    print({"input", *in, 0}, inLufs, wavDir);
    print(core(qorv::qorvDescription(), *in), inLufs, wavDir);
    print(core(qorv::lookaheadDescription(), *in), inLufs, wavDir);
    if (in->size() != 2) continue;  // no peer has a 5.1 variant
    for (const bench::PeerSetup& setup : bench::peerSetups()) {
      auto peer = bench::Peer::load(world, setup.uri, kRate, kBlock, setup.controls);
      if (peer == nullptr || peer->inputs() != 2 || peer->outputs() != 2) {
        std::printf("%-22s not installed (scripts/deps.sh bench)\n", setup.name);
        continue;
      }
      Signal out = run(*in, [&](const float* const* i, float* const* o, std::uint32_t n) {
        peer->run(i, o, n);
      });
      print({setup.name, std::move(out), peer->latency()}, inLufs, wavDir);
    }
  }
  return 0;
}
