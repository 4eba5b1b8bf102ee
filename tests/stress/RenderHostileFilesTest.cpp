// qorv-render against damaged and hostile audio files: truncated headers,
// absurd channel counts and sample rates, chunk sizes that lie, no samples at
// all. Each gets one line naming the file and the problem, a failure exit
// (never a signal), and no output file, plot or temporary file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Support.h"

namespace qorv::render::test {
namespace {

using Bytes = std::vector<unsigned char>;

void put16le(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put32le(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put16be(Bytes& b, std::uint32_t v) {
  for (int i = 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put32be(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void putText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }

// A PCM WAV whose every header field can lie.
struct Wav {
  std::uint32_t channels = 2, rate = 48000, bits = 16, tag = 1, frames = 100;
  std::int64_t dataSize = -1, riffSize = -1, blockAlign = -1;
  std::uint32_t fmtSize = 16;
  std::size_t keep = SIZE_MAX;  // truncate the file to this many bytes

  Bytes bytes() const {
    const std::uint32_t align =
        blockAlign >= 0 ? static_cast<std::uint32_t>(blockAlign) : channels * bits / 8;
    Bytes samples(static_cast<std::size_t>(frames) * std::max<std::uint32_t>(align, 1));
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<unsigned char>(i * 37);
    Bytes chunks;
    putText(chunks, "fmt ");
    put32le(chunks, fmtSize);
    put16le(chunks, tag);
    put16le(chunks, channels);
    put32le(chunks, rate);
    put32le(chunks, rate * align);
    put16le(chunks, align);
    put16le(chunks, bits);
    putText(chunks, "data");
    put32le(chunks, dataSize >= 0 ? static_cast<std::uint32_t>(dataSize)
                                  : static_cast<std::uint32_t>(samples.size()));
    chunks.insert(chunks.end(), samples.begin(), samples.end());
    Bytes file;
    putText(file, "RIFF");
    put32le(file, riffSize >= 0 ? static_cast<std::uint32_t>(riffSize)
                                : static_cast<std::uint32_t>(4 + chunks.size()));
    putText(file, "WAVE");
    file.insert(file.end(), chunks.begin(), chunks.end());
    if (keep < file.size()) file.resize(keep);
    return file;
  }
};

// An AIFF with its 80-bit extended sample rate given as raw bytes.
struct Aiff {
  std::int32_t channels = 2;
  std::uint32_t frames = 100, bits = 16;
  std::uint16_t rateExponent = 16383 + 15;  // 48000 = 0.732421875 * 2^16
  std::uint64_t rateMantissa = 0xBB80000000000000ull;
  std::size_t keep = SIZE_MAX;

  Bytes bytes() const {
    Bytes body;
    putText(body, "AIFF");
    putText(body, "COMM");
    put32be(body, 18);
    put16be(body, static_cast<std::uint32_t>(channels));
    put32be(body, frames);
    put16be(body, bits);
    put16be(body, rateExponent);
    for (int i = 7; i >= 0; --i)
      body.push_back(static_cast<unsigned char>(rateMantissa >> (8 * i)));
    const std::size_t sampleBytes =
        static_cast<std::size_t>(frames) * static_cast<std::size_t>(std::max(channels, 1)) * 2;
    putText(body, "SSND");
    put32be(body, static_cast<std::uint32_t>(8 + sampleBytes));
    put32be(body, 0);
    put32be(body, 0);
    for (std::size_t i = 0; i < sampleBytes; ++i)
      body.push_back(static_cast<unsigned char>(i * 41));
    Bytes file;
    putText(file, "FORM");
    put32be(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    if (keep < file.size()) file.resize(keep);
    return file;
  }
};

// A real FLAC file from libsndfile, then cut or overwritten.
Bytes flac(std::size_t keep, std::size_t garbleFrom = SIZE_MAX) {
  TempDir dir;
  Audio a = makeSignal(2, 48000, 20000, 0.5f);
  a.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  writeAudio(dir / "x.flac", a);
  std::ifstream in(dir / "x.flac", std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t i = garbleFrom; i < file.size(); ++i)
    file[i] = static_cast<unsigned char>(i * 7);
  if (keep < file.size()) file.resize(keep);
  return file;
}

struct Case {
  const char* name;  // also the file's name
  std::function<Bytes()> make;
  std::vector<std::string> says;  // besides the file's name
};

Wav wav(std::function<void(Wav&)> change) {
  Wav w;
  change(w);
  return w;
}

Aiff aiff(std::function<void(Aiff&)> change) {
  Aiff a;
  change(a);
  return a;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"empty.wav", [] { return Bytes{}; }, {"not a readable audio file"}},
      {"riff_only.wav",
       [] {
         return Bytes{'R', 'I', 'F', 'F'};
       },
       {"not a readable audio file"}},
      {"header_cut_in_fmt.wav",
       [] { return wav([](Wav& w) { w.keep = 20; }).bytes(); },
       {"not a readable audio file"}},
      {"header_cut_before_data.wav",
       [] { return wav([](Wav& w) { w.keep = 36; }).bytes(); },
       {"not a readable audio file"}},
      {"header_cut_in_data_header.wav",
       [] { return wav([](Wav& w) { w.keep = 40; }).bytes(); },
       {"not a readable audio file"}},
      {"short_fmt_chunk.wav",
       [] { return wav([](Wav& w) { w.fmtSize = 4; }).bytes(); },
       {"not a readable audio file"}},
      {"fmt_chunk_claims_2gb.wav",
       [] { return wav([](Wav& w) { w.fmtSize = 0x7fffffff; }).bytes(); },
       {"not a readable audio file"}},
      {"unknown_format_tag.wav",
       [] { return wav([](Wav& w) { w.tag = 0x1234; }).bytes(); },
       {"not a readable audio file"}},
      {"zero_bits.wav",
       [] { return wav([](Wav& w) { w.bits = 0; }).bytes(); },
       {"not a readable audio file"}},
      {"256_bits.wav",
       [] { return wav([](Wav& w) { w.bits = 256; }).bytes(); },
       {"not a readable audio file"}},
      {"zero_channels.wav",
       [] { return wav([](Wav& w) { w.channels = 0; }).bytes(); },
       {"not a readable audio file"}},
      {"7_channels.wav",
       [] { return wav([](Wav& w) { w.channels = 7; }).bytes(); },
       {"has 7 channels", "1 to 6"}},
      {"1000_channels.wav",
       [] { return wav([](Wav& w) { w.channels = 1000, w.frames = 1; }).bytes(); },
       {"has 1000 channels", "1 to 6"}},
      {"65535_channels.wav",
       [] { return wav([](Wav& w) { w.channels = 65535, w.frames = 1; }).bytes(); },
       {"not a readable audio file"}},
      {"rate_zero.wav",
       [] { return wav([](Wav& w) { w.rate = 0; }).bytes(); },
       {"not a readable audio file"}},
      {"rate_1_hz.wav",
       [] { return wav([](Wav& w) { w.rate = 1; }).bytes(); },
       {"sample rate of 1 Hz", "1000 to 768000 Hz"}},
      {"rate_100_mhz.wav",
       [] { return wav([](Wav& w) { w.rate = 100000000; }).bytes(); },
       {"sample rate of 100000000 Hz"}},
      {"rate_int_max.wav",
       [] { return wav([](Wav& w) { w.rate = 0x7fffffff; }).bytes(); },
       {"sample rate of 2147483647 Hz"}},
      {"rate_uint_max.wav",
       [] { return wav([](Wav& w) { w.rate = 0xffffffff; }).bytes(); },
       {"not a readable audio file"}},
      {"no_samples.wav",
       [] { return wav([](Wav& w) { w.frames = 0; }).bytes(); },
       {"holds no samples"}},
      {"data_chunk_beyond_the_end_and_empty.wav",
       [] { return wav([](Wav& w) { w.frames = 0, w.dataSize = 0x7ffffff0; }).bytes(); },
       {"holds no samples"}},
      {"aiff_cut_in_comm.aif",
       [] { return aiff([](Aiff& a) { a.keep = 30; }).bytes(); },
       {"not a readable audio file"}},
      {"aiff_zero_channels.aif",
       [] { return aiff([](Aiff& a) { a.channels = 0; }).bytes(); },
       {"not a readable audio file"}},
      {"aiff_negative_channels.aif",
       [] { return aiff([](Aiff& a) { a.channels = -2; }).bytes(); },
       {"not a readable audio file"}},
      {"aiff_rate_nan.aif",
       [] {
         return aiff([](Aiff& a) {
                  a.rateExponent = 0x7fff;
                  a.rateMantissa = 0xC000000000000000ull;
                })
             .bytes();
       },
       {"sample rate of"}},
      {"aiff_rate_infinite.aif",
       [] {
         return aiff([](Aiff& a) {
                  a.rateExponent = 0x7fff;
                  a.rateMantissa = 0x8000000000000000ull;
                })
             .bytes();
       },
       {"sample rate of"}},
      {"aiff_rate_zero.aif",
       [] { return aiff([](Aiff& a) { a.rateExponent = 0, a.rateMantissa = 0; }).bytes(); },
       {"sample rate of"}},
      {"aiff_rate_1e30.aif",
       [] { return aiff([](Aiff& a) { a.rateExponent = 16383 + 99; }).bytes(); },
       {"sample rate of"}},
      {"aiff_negative_rate.aif",
       [] { return aiff([](Aiff& a) { a.rateExponent = 0x8000 | (16383 + 15); }).bytes(); },
       {"not a readable audio file"}},
      {"aiff_no_samples.aif",
       [] { return aiff([](Aiff& a) { a.frames = 0; }).bytes(); },
       {"holds no samples"}},
      {"flac_cut_in_stream_info.flac", [] { return flac(20); }, {"not a readable audio file"}},
      {"flac_frames_garbled.flac", [] { return flac(SIZE_MAX, 8192); }, {"read error"}},
  };
  return all;
}

}  // namespace

TEST(RenderHostileFiles, ClearMessageNoCrashNoOutput) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes content = c.make();
    std::ofstream(dir / c.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    std::filesystem::create_directory(dir.path() / "out");
    const auto before = snapshot(dir.path());

    const RunResult r = run({QORV_RENDER_EXE, "--plugin", QORV_PLUGIN, "--plot", "out/plot.png",
                             c.name, "out/rendered.wav"},
                            dir.path().string());
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(std::string("qorv-render: ") + c.name + ": ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const std::string& part : c.says)
      EXPECT_TRUE(contains(r.err, part)) << part << " in " << r.err;
    EXPECT_EQ(snapshot(dir.path()), before) << "nothing is written";
    EXPECT_TRUE(snapshot(dir.path() / "out").empty()) << "no output, plot or temporary file";
  }
}

}  // namespace qorv::render::test
