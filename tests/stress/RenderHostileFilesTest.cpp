// qorv-render against damaged and hostile audio files: truncated headers,
// absurd channel counts and sample rates, chunk sizes that lie, no samples at
// all. Each gets one line naming the file and the problem, a failure exit
// (never a signal), and no output file, plot or temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RunRenderer.h"
#include "Support.h"

namespace qorv::render::test {
namespace {

using Bytes = std::vector<unsigned char>;

// The least significant byte goes first, as RIFF files need it, and bits above the low 16 are
// dropped without notice: 0x1234 becomes 34 12. The block alignment of the 65535-channel case,
// 65535 * 16 / 8 = 131070 (0x1FFFE), is therefore written as 0xFFFE.
void put16le(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put32le(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// The count runs down so that the high byte goes first, the order AIFF uses. A negative channel
// count arrives here already converted to unsigned, so -2 is written as FF FE.
void put16be(Bytes& b, std::uint32_t v) {
  for (int i = 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put32be(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// strlen leaves out the terminating null, so a four-letter chunk id takes exactly four bytes.
void putText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }

// A PCM WAV whose every header field can lie.
struct Wav {
  // Unchanged, these make a valid stereo file: 4 bytes per frame, 400 bytes of samples and 444
  // bytes in all.
  std::uint32_t channels = 2, rate = 48000, bits = 16, tag = 1, frames = 100;
  // A negative value means "work it out from the real contents". The fields are 64 bits wide so
  // that every 32-bit value, zero included, is still free to be written as a false size.
  std::int64_t dataSize = -1, riffSize = -1, blockAlign = -1;
  // Changes only the size that is written; the chunk's body stays 16 bytes. With 4, a reader that
  // believes the size looks for the next chunk header where the sample rate stands.
  std::uint32_t fmtSize = 16;
  std::size_t keep = SIZE_MAX;  // truncate the file to this many bytes

  Bytes bytes() const {
    // Becomes 0 when the channels or bits are 0, and that 0 is what the header then carries.
    const std::uint32_t align =
        blockAlign >= 0 ? static_cast<std::uint32_t>(blockAlign) : channels * bits / 8;
    // At least one byte per frame is stored even when the alignment is 0, so the zero-channel and
    // zero-bit files still have 100 bytes of data and differ from the files without samples. The
    // cast comes first so that the product is not limited to 32 bits.
    Bytes samples(static_cast<std::size_t>(frames) * std::max<std::uint32_t>(align, 1));
    // A fixed pattern, the same on every run. As 37 is odd, it passes through all 256 byte values
    // before it repeats.
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<unsigned char>(i * 37);
    Bytes chunks;
    putText(chunks, "fmt ");
    put32le(chunks, fmtSize);
    put16le(chunks, tag);
    put16le(chunks, channels);
    put32le(chunks, rate);
    // Unsigned arithmetic wraps here for the extreme rates: 0x7fffffff * 4 is stored as
    // 0xfffffffc. The rate field itself is written unchanged.
    put32le(chunks, rate * align);
    put16le(chunks, align);
    put16le(chunks, bits);
    putText(chunks, "data");
    put32le(chunks, dataSize >= 0 ? static_cast<std::uint32_t>(dataSize)
                                  : static_cast<std::uint32_t>(samples.size()));
    chunks.insert(chunks.end(), samples.begin(), samples.end());
    Bytes file;
    putText(file, "RIFF");
    // The RIFF size leaves out its own 8-byte header but counts the 4 bytes of "WAVE": 4 + 432 =
    // 436 for the default 444-byte file.
    put32le(file, riffSize >= 0 ? static_cast<std::uint32_t>(riffSize)
                                : static_cast<std::uint32_t>(4 + chunks.size()));
    putText(file, "WAVE");
    file.insert(file.end(), chunks.begin(), chunks.end());
    // Cutting comes last, so the sizes in the header still describe the whole file. The cases cut
    // at 20, just after the fmt chunk's header; at 36, after its body; and at 40, between the
    // "data" id and its size.
    if (keep < file.size()) file.resize(keep);
    return file;
  }
};

// An AIFF with its 80-bit extended sample rate given as raw bytes.
struct Aiff {
  // Signed, because AIFF stores the channel count as a signed 16-bit number and one case needs a
  // negative one.
  std::int32_t channels = 2;
  std::uint32_t frames = 100, bits = 16;
  std::uint16_t rateExponent = 16383 + 15;  // 48000 = 0.732421875 * 2^16
  // The 80-bit format keeps its leading 1 as a real bit at the top of the mantissa. 0xBB80 /
  // 0x8000 is 1.46484375, and times 2^15 that is 48000. The rate cases change the exponent, the
  // mantissa or both.
  std::uint64_t rateMantissa = 0xBB80000000000000ull;
  std::size_t keep = SIZE_MAX;

  Bytes bytes() const {
    Bytes body;
    putText(body, "AIFF");
    putText(body, "COMM");
    // The fixed size of the fields that follow: 2 bytes of channels, 4 of frames, 2 of bits and 10
    // of sample rate.
    put32be(body, 18);
    put16be(body, static_cast<std::uint32_t>(channels));
    put32be(body, frames);
    put16be(body, bits);
    put16be(body, rateExponent);
    for (int i = 7; i >= 0; --i)
      body.push_back(static_cast<unsigned char>(rateMantissa >> (8 * i)));
    // Samples take two bytes each whatever the bits field says. A zero or negative channel count
    // is treated as one, giving 100 * 1 * 2 = 200 bytes; without the max, -2 would turn into an
    // enormous size when cast.
    const std::size_t sampleBytes =
        static_cast<std::size_t>(frames) * static_cast<std::size_t>(std::max(channels, 1)) * 2;
    putText(body, "SSND");
    // The extra 8 bytes are the offset and block size fields, both written as zero just below.
    put32be(body, static_cast<std::uint32_t>(8 + sampleBytes));
    put32be(body, 0);
    put32be(body, 0);
    for (std::size_t i = 0; i < sampleBytes; ++i)
      body.push_back(static_cast<unsigned char>(i * 41));
    Bytes file;
    putText(file, "FORM");
    // The body already starts with the form type "AIFF", so its size is the FORM size with nothing
    // to add.
    put32be(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    // The case that keeps 30 bytes ends 10 bytes into the COMM body, after the rate's exponent and
    // before its mantissa.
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
  // With the default SIZE_MAX this loop never runs. Starting at 8192 leaves the stream info at the
  // front whole, so the file still opens and the damage only appears as a read error while
  // decoding. A cut at 20 instead ends inside the stream info, and the file cannot be opened at
  // all.
  for (std::size_t i = garbleFrom; i < file.size(); ++i)
    file[i] = static_cast<unsigned char>(i * 7);
  if (keep < file.size()) file.resize(keep);
  return file;
}

// The bytes come from a function, so each file is built when its turn comes and not while the
// table is set up. Every string in the last field must appear in the error text.
struct Case {
  const char* name;  // also the file's name
  std::function<Bytes()> make;
  std::vector<std::string> says;  // besides the file's name
};

// Starts from the valid default and applies one change, so a case states only what is wrong with
// its file.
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

// The table is built on the first call and kept, so the returned reference stays valid after the
// function returns.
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
       {"has 7 channels", "1 to 6", "downmix it to 5.1 first"}},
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
                  // An exponent of all ones with the highest fraction bit set, below the leading
                  // 1, is a NaN.
                  a.rateMantissa = 0xC000000000000000ull;
                })
             .bytes();
       },
       {"sample rate of"}},
      {"aiff_rate_infinite.aif",
       [] {
         return aiff([](Aiff& a) {
                  a.rateExponent = 0x7fff;
                  // The same exponent with no fraction bits set is infinity.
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

// Each case gets its own folder, and the renderer runs inside it with relative names. The folder's
// listing before and after the run is then compared, which catches a stray file anywhere in it and
// not only at the output path.
TEST(RenderHostileFiles, ClearMessageNoCrashNoOutput) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes content = c.make();
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the renderer opens it.
    std::ofstream(dir / c.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    // Must exist before the snapshot is taken, or the folder itself would count as a change. It
    // also makes sure that a missing output folder cannot be the reason for the failure.
    std::filesystem::create_directory(dir.path() / "out");
    const auto before = snapshot(dir.path());

    const RunResult r = run({QORV_RENDER_EXE, "--plugin", QORV_PLUGIN, "--plot", "out/plot.png",
                             c.name, "out/rendered.wav"},
                            dir.path().string());
    EXPECT_EQ(r.signal, 0) << r.err;
    // A bad input gives 1; a refusal to replace an output gives 2, as the output tests below
    // expect.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(std::string("qorv-render: ") + c.name + ": ")) << r.err;
    // Exactly one newline means one line of error text: no second message from a later step.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const std::string& part : c.says)
      EXPECT_TRUE(contains(r.err, part)) << part << " in " << r.err;
    EXPECT_EQ(snapshot(dir.path()), before) << "nothing is written";
    EXPECT_TRUE(snapshot(dir.path() / "out").empty()) << "no output, plot or temporary file";
  }
}

// ---- hostile environments -------------------------------------------------------

namespace {

namespace fs = std::filesystem;

// Under a limit (ulimit's option, such as -n for open files), through the shell.
RunResult renderLimited(const std::string& limit, int value, const std::string& args,
                        const TempDir& dir) {
  // The limit is set in the shell, so the test process keeps its own. Because of && the renderer
  // does not start if the limit cannot be set, and because of exec the signal and exit code are
  // the renderer's own. The shell splits the arguments at spaces, so paths in them must not
  // contain any.
  return run({"/bin/sh", "-c",
              "ulimit " + limit + " " + std::to_string(value) + " && exec " + QORV_RENDER_EXE +
                  " " + args},
             dir.path().string());
}

// Each frame takes 4 bytes, so 2 seconds make 96000 frames, or 384000 bytes of samples. A
// different seed gives a different signal.
void writeStereo(const std::string& path, double seconds, unsigned seed = 1) {
  Audio a = makeSignal(2, 48000, static_cast<std::size_t>(seconds * 48000), 0.5f, seed);
  a.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  writeAudio(path, a);
}

// Polls every 5 ms for at least 15 seconds in all and then returns false, so a render that never
// starts fails the test instead of hanging it. More entries than asked for also count as success.
bool waitForEntries(const fs::path& dir, std::size_t count) {
  for (int i = 0; i < 3000; ++i) {
    if (snapshot(dir).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

TEST(RenderHostileOutputs, WhatIsNotAWritableRegularFileIsNeverReplaced) {
  // Hides the Case of the damaged-file table inside this test. An ASSERT inside a make function
  // leaves only that function, not the test; the lstat after it stops the test if out/x.wav was
  // not created.
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;  // creates out/x.wav
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"fifo",
       [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "out/x.wav").c_str(), 0644), 0); },
       {"in.wav", "out/x.wav"},
       "is a device, FIFO or socket"},
      {"link_to_a_device",
       [](const TempDir& d) { fs::create_symlink("/dev/null", d / "out/x.wav"); },
       {"in.wav", "out/x.wav"},
       "is a device, FIFO or socket"},
      {"fifo_in_the_output_folder",
       [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "out/x.wav").c_str(), 0644), 0); },
       {"x.wav", "-o", "out"},
       "is a device, FIFO or socket"},
      {"read_only_file",
       [](const TempDir& d) {
         std::ofstream(d / "out/x.wav") << "keep me\n";
         ::chmod((d / "out/x.wav").c_str(), 0444);
       },
       {"in.wav", "out/x.wav"},
       "is read-only"},
      {"read_only_plot",
       [](const TempDir& d) {
         std::ofstream(d / "out/x.wav") << "keep me\n";
         ::chmod((d / "out/x.wav").c_str(), 0444);
       },
       {"--plot", "out/x.wav.png", "in.wav", "out/y.wav"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeStereo(dir / "in.wav", 0.5);
    // Used by the output folder case: with -o out, the input x.wav is rendered to out/x.wav, where
    // the FIFO stands.
    writeStereo(dir / "x.wav", 0.5);
    fs::create_directory(dir.path() / "out");
    c.make(dir);
    struct stat before {};
    // lstat looks at a symbolic link itself and not at its target, so a link replaced by a regular
    // file would show.
    ASSERT_EQ(::lstat((dir / "out/x.wav").c_str(), &before), 0);
    std::vector<std::string> args = {"--plugin", QORV_PLUGIN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (std::string(c.name) == "read_only_plot") {
      // The plot is the read-only file here.
      fs::rename(dir / "out/x.wav", dir / "out/x.wav.png");
      // The first reading is taken again under the new name, which is the one checked after the
      // run.
      ASSERT_EQ(::lstat((dir / "out/x.wav.png").c_str(), &before), 0);
    }
    const RunResult r = render(args, dir);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_TRUE(contains(r.err, "refusing to replace it")) << r.err;
    const std::string kept =
        std::string(c.name) == "read_only_plot" ? dir / "out/x.wav.png" : dir / "out/x.wav";
    struct stat after {};
    ASSERT_EQ(::lstat(kept.c_str(), &after), 0);
    // st_mode holds both the file type and the permission bits, so this also catches a FIFO turned
    // into a regular file.
    EXPECT_EQ(after.st_mode, before.st_mode) << "same kind of file, same mode";
    // Writing a new file and renaming it over the old one would leave the name in place but change
    // the inode.
    EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
    // Counted, not read: reading a FIFO would wait for a writer.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "out"), fs::directory_iterator()),
              1)
        << "nothing beside it";
  }
}

TEST(RenderHostileInputs, AFifoWithoutAWriterIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "in.wav").c_str(), 0644), 0);
  Child child({QORV_RENDER_EXE, "--plugin", QORV_PLUGIN, "in.wav", "out.wav"}, dir.path().string());
  // Opening a FIFO for reading normally blocks until a writer opens it, and none ever does here.
  // The time limit turns such a hang into a failure, seen as a signal below.
  const RunResult r = child.wait(10000);
  EXPECT_EQ(r.signal, 0) << "it hung and was killed";
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(r.err.starts_with("qorv-render: in.wav: is not a regular file")) << r.err;
}

// The slow stand-in makes a render last long enough to change its input
// under it; every fact then comes from the open that renders.
TEST(RenderHostileInputs, AnInputChangedWhileRenderingIsTakenFromTheOneOpen) {
  TempDir dir;
  fs::create_directory(dir.path() / "out");
  writeStereo(dir / "in.wav", 2.0);
  // Taken before the file is cut; the second part compares its output with this size.
  const auto size = fs::file_size(dir / "in.wav");
  {
    SCOPED_TRACE("cut short while read");
    Child child({QORV_RENDER_EXE, "--plugin", FAKE_SLOW, "--block", "64", "in.wav", "out/o.wav"},
                dir.path().string());
    // Something in the output folder shows that the render has begun. Changing the input before
    // that would test only the opening of a damaged file.
    ASSERT_TRUE(waitForEntries(dir.path() / "out", 1)) << "the render did not begin";
    // Cuts the same file that the renderer holds open, so its reads run out early: 4096 bytes
    // leave room for 1013 frames after a 44-byte header, out of 96000.
    fs::resize_file(dir / "in.wav", 4096);
    const RunResult r = child.wait(60000);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "in.wav: became shorter while it was read")) << r.err;
    EXPECT_TRUE(snapshot(dir.path() / "out").empty()) << "nothing written";
  }
  {
    SCOPED_TRACE("swapped for a six-channel file");
    // The part above cut this file short, so it is written afresh.
    writeStereo(dir / "in.wav", 2.0);
    Audio six = makeSignal(6, 48000, 4800, 0.5f);
    six.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeAudio(dir / "six.wav", six);
    Child child({QORV_RENDER_EXE, "--plugin", FAKE_SLOW, "--block", "64", "in.wav", "out/o.wav"},
                dir.path().string());
    ASSERT_TRUE(waitForEntries(dir.path() / "out", 1)) << "the render did not begin";
    // A rename gives the name to another file, while the renderer's open one keeps its old
    // contents. The stereo input must therefore be rendered to the end and reported as stereo.
    fs::rename(dir / "six.wav", dir / "in.wav");
    const RunResult r = child.wait(60000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "  2 ch (stereo)")) << r.out;
    EXPECT_FALSE(contains(r.out, "\n  LFE")) << r.out;
    const Audio out = readAudio(dir / "out/o.wav");
    EXPECT_EQ(out.channels.size(), 2u);
    // 4 bytes per frame and a 44-byte header, so the output has as many frames as the stereo
    // input: 96000 * 4 + 44 = 384044. The six-channel file had only 4800.
    EXPECT_EQ(out.frames() * 4 + 44, size);
  }
  {
    SCOPED_TRACE("swapped between the check and the render");
    writeStereo(dir / "a.wav", 2.0);
    writeStereo(dir / "b.wav", 0.5);
    Audio six = makeSignal(6, 48000, 4800, 0.5f);
    six.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeAudio(dir / "six.wav", six);
    // One worker, so b.wav waits until a.wav is done.
    Child child({QORV_RENDER_EXE, "--jobs", "1", "--plugin", FAKE_SLOW, "--block", "64", "a.wav",
                 "b.wav", "-o", "out"},
                dir.path().string());
    ASSERT_TRUE(waitForEntries(dir.path() / "out", 2)) << "the render did not begin";
    // Here the swap comes before b.wav is opened for its render, so the new file counts: the
    // report and the output must both show six channels, with nothing left over from the earlier
    // check of the stereo file.
    fs::rename(dir / "six.wav", dir / "b.wav");
    const RunResult r = child.wait(60000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "b.wav -> out/b.wav\n  6 ch (5.1)")) << r.out;
    EXPECT_EQ(readAudio(dir / "out/b.wav").channels.size(), 6u);
    EXPECT_EQ(readAudio(dir / "out/a.wav").channels.size(), 2u);
  }
}

TEST(RenderHostileInputs, AHeaderThatPromisesMoreFramesIsRenderedWithAWarning) {
  TempDir dir;
  Wav w;
  w.frames = 4800;
  // 57600 bytes promised, or 14400 frames, while 19200 bytes, or 4800 frames, follow. The RIFF
  // size still matches the real file, so only the data chunk lies.
  w.dataSize = 3 * 4800 * 4;  // three times what follows
  const Bytes b = w.bytes();
  std::ofstream(dir / "long.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  const RunResult r = render({"--plugin", QORV_PLUGIN, "long.wav", "out.wav"}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "qorv-render: long.wav: warning: its header promises 14400 frames "
                       "but it holds 4800; rendered 4800"))
      << r.err;
  EXPECT_EQ(readAudio(dir / "out.wav").frames(), 4800u);
}

TEST(RenderHostileInputs, RatesTheMeterCannotMeasureSaySo) {
  // Both rates lie within the 1000 to 768000 Hz that the renderer accepts, so the render must
  // succeed and only the loudness is missing.
  for (int rate : {1000, 2000}) {
    SCOPED_TRACE(rate);
    TempDir dir;
    Audio a;
    a.sampleRate = rate;
    a.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    a.channels.assign(1, std::vector<float>(static_cast<std::size_t>(rate) * 5));
    for (std::size_t i = 0; i < a.channels[0].size(); ++i)
      a.channels[0][i] =
          0.5f * static_cast<float>(std::sin(2.0 * M_PI * 100.0 * static_cast<double>(i) / rate));
    writeAudio(dir / "low.wav", a);
    const RunResult r =
        render({"--plugin", QORV_PLUGIN, "--json", "r.json", "low.wav", "out.wav"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "loudness: cannot measure at this rate")) << r.out;
    EXPECT_TRUE(contains(r.out, "  M             -6.")) << "the peaks are still given\n" << r.out;
    const Json f = parseJson(readFile(dir / "r.json"))["files"].array.at(0);
    // The key stays in the report with a null value, so a reader can tell "not measured" from a
    // number.
    EXPECT_EQ(f["input_levels"]["integrated_lufs"].type, Json::Type::Null);
    EXPECT_EQ(f["output_levels"]["integrated_lufs"].type, Json::Type::Null);
    EXPECT_EQ(f["input_levels"]["sample_peak_dbfs"].type, Json::Type::Number);
    // The tone's crest is 0.5, and 20 * log10(0.5) is -6.02 dB. At 1000 Hz there are ten samples
    // to a cycle and none lands on the crest: the largest is 0.4755, or -6.46 dB. Coming within
    // 0.1 of -6.02 therefore takes a peak measured between the samples.
    EXPECT_NEAR(f["input_levels"]["true_peak_dbtp"].number, -6.02, 0.1);
  }
}

TEST(RenderHostileEnvironment, ALowOpenFileLimitMeansFewerWorkersNotFailedFiles) {
  TempDir dir;
  fs::create_directory(dir.path() / "out");
  std::string args = std::string("--plugin ") + QORV_PLUGIN + " --plot out/p.png";
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "in" + std::to_string(i) + ".wav";
    // The seed differs from file to file, so the inputs do not all hold the same signal.
    writeStereo(dir / name, 0.3, static_cast<unsigned>(i + 1));
    args += " " + name;
  }
  // 24 descriptors are fewer than the 40 inputs, and each file also needs an output and a plot, so
  // the renderer cannot hold them all open at once.
  const RunResult r = renderLimited("-n", 24, args + " -o out", dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // libsndfile gives this text when it has no error on record, so seeing it would mean a failure
  // reported without its reason.
  EXPECT_FALSE(contains(r.err, "No Error")) << r.err;
  EXPECT_FALSE(contains(r.err, "cannot")) << r.err;
  // One rendered file and one plot for each of the 40 inputs, 80 in all. A temporary file left
  // behind would break the count too.
  EXPECT_EQ(snapshot(dir.path() / "out").size(), 2u * kFiles) << "every output and plot";
  EXPECT_TRUE(contains(r.out, "Summary\n")) << r.out;
}

TEST(RenderHostileEnvironment, AFileSizeLimitIsAWriteErrorThatLeavesNothing) {
  TempDir dir;
  fs::create_directory(dir.path() / "out");
  writeStereo(dir / "in.wav", 2.0);  // 384 kB out, above the limit of 64 blocks
  const RunResult r =
      renderLimited("-f", 64, std::string("--plugin ") + QORV_PLUGIN + " in.wav out/o.wav", dir);
  // Writing past the limit raises SIGXFSZ, which ends a process by default. A zero here means that
  // the renderer survived it and saw an ordinary failed write, which it could report and tidy up
  // after.
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(r.err.starts_with("qorv-render: out/o.wav: write error")) << r.err;
  EXPECT_TRUE(snapshot(dir.path() / "out").empty()) << "no temporary file left";
}

TEST(RenderHostileEnvironment, LongNamesAndPaths) {
  TempDir dir;
  writeStereo(dir / "in.wav", 0.3);
  {
    SCOPED_TRACE("a name of 255 characters");
    // 251 + 4 = 255 characters, the longest name common Linux file systems allow. A temporary name
    // made by adding to this one would be too long to create.
    const std::string name = std::string(251, 'n') + ".wav";
    const RunResult r = render({"--plugin", QORV_PLUGIN, "in.wav", name}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / name));
    // Just the input and the output.
    EXPECT_EQ(snapshot(dir.path()).size(), 2u) << "no temporary file left";
  }
  {
    SCOPED_TRACE("a path of 600 characters");
    fs::path deep = dir.path();
    std::string rel;
    for (int i = 0; i < 3; ++i) {
      // Each part has 200 characters, within the limit for one name, and the three with their two
      // slashes make 602. create_directory does not make missing parents, so the levels are
      // created one by one from the top.
      rel += (rel.empty() ? "" : "/") + std::string(200, static_cast<char>('a' + i));
      fs::create_directory(dir.path() / rel);
    }
    const RunResult r = render({"--plugin", QORV_PLUGIN, "in.wav", "-o", rel}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The long path must appear in the report in full, not shortened.
    EXPECT_TRUE(contains(r.out, "in.wav -> " + rel + "/in.wav\n  2 ch")) << r.out;
  }
}

}  // namespace qorv::render::test
