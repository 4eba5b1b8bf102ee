// qorv-render --lookahead as a user runs it, against the stand-in shaped
// like Qorv Lookahead: its latency must be gone from the output whatever
// the block size, the Ceiling must reach the plug-in, and the report and
// the JSON must say what ran.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "RunRenderer.h"
#include "Support.h"
#ifdef QORV_LOOKAHEAD_PLUGIN
#include "Description.h"
#include "Instance.h"
#endif

namespace qorv::render::test {
namespace {

constexpr int kOff = 61;

// The stand-in's latency at a rate (FakePlugin.cpp).
int fakeLatency(int rate) { return rate / 100 + 37; }

// What the stand-in gives, aligned: each channel scaled apart, limited to
// the ceiling (full scale when off).
std::vector<std::vector<float>> fakeAligned(const Audio& in, int gainDb, int setting) {
  const float g = 1.0f + static_cast<float>(gainDb) / 24.0f * 3.0f;
  // Settings are tenths of a dB with 60 at full scale, so dividing by 200 covers both the tenths
  // and the 20 of the dB formula: 50 gives 10^(-0.05), about 0.891. Setting 60 and off both end at
  // 1.0.
  const float top =
      setting >= kOff ? 1.0f : static_cast<float>(std::pow(10.0, (setting - 60) / 200.0));
  std::vector<std::vector<float>> out = in.channels;
  for (std::size_t ch = 0; ch < out.size(); ++ch) {
    // The scale differs per channel, so swapped channels cannot pass. At a gain of 6, channel 5
    // gets 1.75 * 1.625 = 2.84375.
    const float gc = g * (1.0f + 0.125f * static_cast<float>(ch));
    // Kept in float and in this order, because expectSame compares bits and another rounding would
    // fail.
    for (float& x : out[ch]) x = std::clamp(x * gc, -top, top);
  }
  return out;
}

// The same bits, and the same number of frames.
void expectSame(const std::vector<std::vector<float>>& got,
                const std::vector<std::vector<float>>& want) {
  // A failed ASSERT leaves only this helper; the calling test goes on. The sizes are asserted
  // before the loops index by them.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t ch = 0; ch < want.size(); ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    ASSERT_EQ(got[ch].size(), want[ch].size());
    for (std::size_t i = 0; i < want[ch].size(); ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[ch][i]), std::bit_cast<std::uint32_t>(want[ch][i]))
          << "frame " << i << ": " << got[ch][i] << " vs " << want[ch][i];
  }
}

// Returns what was read back from the file, not the signal in memory, so the expected output
// starts from the same samples the renderer reads. Float WAV keeps them from being rounded to
// integers.
Audio writeInput(const TempDir& dir, const std::string& name, int channels, int rate,
                 std::size_t frames, float peak, unsigned seed) {
  Audio a = makeSignal(channels, rate, frames, peak, seed);
  a.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  writeAudio(dir / name, a);
  return readAudio(dir / name);
}

// One row of the table below. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores and must be unique.
struct AlignCase {
  const char* name;
  std::size_t frames;
  int block;            // 0: the default
  const char* ceiling;  // "" for the default
  // The same ceiling as a setting number, for fakeAligned: 0 is -6.0 dBTP, 60 is 0.0 and kOff is
  // off.
  int setting;
  // The ceiling as the report words it, which is not always how it was typed: "-6" comes back as
  // "-6.0 dBTP".
  const char* text;
};

// gtest finds this through the argument's namespace and prints the case by its name instead of its
// raw bytes.
void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class LookaheadAligned : public testing::TestWithParam<AlignCase> {};

TEST_P(LookaheadAligned, OutputHasTheInputsLengthAndLinesUpWithIt) {
  const AlignCase& c = GetParam();
  TempDir dir;
  // Above full scale at the gain, so that the ceiling shapes the output.
  const Audio in = writeInput(dir, "in.wav", 6, 48000, c.frames, 0.9f, 3);
  std::vector<std::string> args = {"--lookahead", "--plugin", FAKE_LOOKAHEAD, "--gain-db", "6"};
  // Options at their default are left out altogether, so the renderer's own default is what gets
  // tested.
  if (c.block != 0) args.insert(args.end(), {"--block", std::to_string(c.block)});
  if (*c.ceiling != '\0') args.insert(args.end(), {"--ceiling", c.ceiling});
  args.insert(args.end(), {"in.wav", "out.wav"});
  const RunResult r = render(args, dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_TRUE(contains(r.out, std::string("  plug-in: Fake Lookahead; ceiling: ") + c.text +
                                  "; latency removed: " + std::to_string(fakeLatency(48000)) +
                                  " frames\n"))
      << r.out;
  const Audio out = readAudio(dir / "out.wav");
  // Also checks the length: a file of 100 frames, shorter than the 517 of latency, must come back
  // with 100 frames although nothing of it leaves the plug-in until silence is pushed through.
  expectSame(out.channels, fakeAligned(in, 6, c.setting));
}

// Every block size gives the one aligned output, the file shorter than the
// latency and shorter than a block included.
const AlignCase kAlignCases[] = {
    {"block_1", 3000, 1, "", 50, "-1.0 dBTP"},
    {"block_64", 3000, 64, "", 50, "-1.0 dBTP"},
    {"block_4096", 3000, 4096, "", 50, "-1.0 dBTP"},
    {"block_default", 3000, 0, "", 50, "-1.0 dBTP"},
    {"block_odd_across_the_latency", 3000, 333, "", 50, "-1.0 dBTP"},
    {"shorter_than_the_latency", 100, 64, "", 50, "-1.0 dBTP"},
    {"one_frame", 1, 0, "", 50, "-1.0 dBTP"},
    {"latency_a_whole_number_of_blocks", 2000, 517, "", 50, "-1.0 dBTP"},
    {"ceiling_lowest", 3000, 256, "-6", 0, "-6.0 dBTP"},
    {"ceiling_tenths", 3000, 256, "-0.3", 57, "-0.3 dBTP"},
    {"ceiling_full_scale", 3000, 256, "0.0", 60, "0.0 dBTP"},
    {"ceiling_off", 3000, 256, "off", kOff, "off"},
};

// In these cases the 517 frames of latency end inside the second block of 333, exactly with a
// block of 517, and well inside one of 4096. Each is a different place for the renderer to start
// keeping output.
INSTANTIATE_TEST_SUITE_P(Fake, LookaheadAligned, testing::ValuesIn(kAlignCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Each file of a batch at its own rate, so with its own latency.
TEST(LookaheadSeveral, EachFileLosesItsOwnLatency) {
  TempDir dir;
  // These give latencies of 478, 517 and 997 frames, so a value carried over from the file before
  // would shift the output.
  const int rates[] = {44100, 48000, 96000};
  std::vector<Audio> inputs;
  std::vector<std::string> args = {"--lookahead", "--plugin", FAKE_LOOKAHEAD, "--ceiling",  "off",
                                   "--block",     "100",      "--json",       "report.json"};
  // Length and seed differ per file as well, so results written under the wrong name cannot match.
  for (std::size_t i = 0; i < std::size(rates); ++i) {
    const std::string name = "in" + std::to_string(i) + ".wav";
    inputs.push_back(
        writeInput(dir, name, 2, rates[i], 4000 + 7 * i, 0.8f, static_cast<unsigned>(11 + i)));
    // The report lists files in the order of the arguments, which the loop over doc["files"]
    // relies on.
    args.push_back(name);
  }
  args.insert(args.end(), {"-o", "out", "--mkdir"});
  const RunResult r = render(args, dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const Json doc = parseJson(readFile(dir / "report.json"));
  EXPECT_EQ(doc["settings"]["ceiling"].string, "off");
  // Off has no level, so the number is null while the text field says "off".
  EXPECT_EQ(doc["settings"]["ceiling_dbtp"].type, Json::Type::Null);
  EXPECT_EQ(doc["settings"]["plugin"]["name"].string, "Fake Lookahead");
  // Asserted before the loop below indexes the array.
  ASSERT_EQ(doc["files"].array.size(), std::size(rates));
  for (std::size_t i = 0; i < std::size(rates); ++i) {
    const std::string name = "in" + std::to_string(i) + ".wav";
    SCOPED_TRACE(name);
    const Json& f = doc["files"].array[i];
    EXPECT_EQ(f["input"].string, name);
    EXPECT_EQ(f["plugin"].string, "Fake Lookahead");
    EXPECT_EQ(f["ceiling"].string, "off");
    EXPECT_EQ(f["latency_frames"].number, fakeLatency(rates[i]));
    EXPECT_EQ(f["frames"].number, static_cast<double>(inputs[i].frames()));
    EXPECT_TRUE(contains(r.out, name + " -> out/" + name + "\n")) << r.out;
    // No --gain-db was given, so the default of 12 applies, a factor of 2.5 on the first channel.
    expectSame(readAudio(dir / ("out/" + name)).channels, fakeAligned(inputs[i], 12, kOff));
  }
  EXPECT_TRUE(contains(r.out, "latency removed: " + std::to_string(fakeLatency(96000)) + " frames"))
      << r.out;
}

// A stream tells its length only at its end: the flush must still stop there.
TEST(LookaheadStream, StandardInputKeepsItsLength) {
  TempDir dir;
  // 2500 frames in blocks of 512 leave a last block of 452, so the end of the stream falls inside
  // a block.
  Audio a = makeSignal(3, 48000, 2500, 0.7f, 5);
  a.format = SF_FORMAT_AU | SF_FORMAT_FLOAT;
  writeAudio(dir / "in.au", a);
  const Audio in = readAudio(dir / "in.au");
  // Run through a shell for the pipe; the exit status is that of the last command, the renderer.
  // The quotes keep paths with spaces whole. --format float is needed for the comparison by bits.
  const RunResult r =
      run({"/bin/sh", "-c",
           std::string("cat in.au | '") + QORV_RENDER_EXE + "' --lookahead --plugin '" +
               FAKE_LOOKAHEAD + "' --block 512 --format float - out.wav"},
          dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  expectSame(readAudio(dir / "out.wav").channels, fakeAligned(in, 12, 50));
}

// What Qorv's own renders say: no ceiling, nothing removed.
TEST(LookaheadReport, QorvHasNoCeilingAndNoLatency) {
  TempDir dir;
  writeInput(dir, "in.wav", 2, 48000, 1000, 0.5f, 2);
  const RunResult r = render({"--plugin", FAKE_GOOD, "--json", "r.json", "in.wav", "out.wav"}, dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_TRUE(contains(r.out, "  plug-in: Fake; ceiling: none; latency removed: 0 frames\n"))
      << r.out;
  const Json doc = parseJson(readFile(dir / "r.json"));
  // The console says "none", but the JSON uses null, which keeps a plug-in without a ceiling apart
  // from one whose ceiling is "off". The latency stays a number, 0.
  EXPECT_EQ(doc["settings"]["ceiling"].type, Json::Type::Null);
  EXPECT_EQ(doc["settings"]["ceiling_dbtp"].type, Json::Type::Null);
  EXPECT_EQ(doc["files"].array[0]["plugin"].string, "Fake");
  EXPECT_EQ(doc["files"].array[0]["ceiling"].type, Json::Type::Null);
  EXPECT_EQ(doc["files"].array[0]["latency_frames"].number, 0.0);
}

TEST(LookaheadReport, TheCeilingAskedForIsInTheSettings) {
  TempDir dir;
  writeInput(dir, "in.wav", 1, 48000, 1000, 0.5f, 2);
  // With --json - the JSON takes standard output, so the readable report is looked for on standard
  // error below.
  const RunResult r = render({"--lookahead", "--plugin", FAKE_LOOKAHEAD, "--ceiling", "-2.5",
                              "--json", "-", "in.wav", "out.wav"},
                             dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const Json doc = parseJson(r.out);
  EXPECT_EQ(doc["settings"]["ceiling"].string, "-2.5 dBTP");
  // -2.5 has an exact binary form, so comparing with == is sound here.
  EXPECT_EQ(doc["settings"]["ceiling_dbtp"].number, -2.5);
  EXPECT_EQ(doc["files"].array[0]["ceiling"].string, "-2.5 dBTP");
  EXPECT_TRUE(contains(r.err, "  plug-in: Fake Lookahead; ceiling: -2.5 dBTP; latency removed: " +
                                  std::to_string(fakeLatency(48000)) + " frames\n"))
      << r.err;
}

// Refusals: exit status 2 for what the arguments ask, 1 for a plug-in
// that is not the Lookahead; one sentence, nothing written.
TEST(LookaheadRefusals, SayWhyAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    // A part of standard error that must appear; the longer entries pin down the whole sentence.
    std::string says;
  };
  const Case cases[] = {
      {{"--ceiling", "-1", "in.wav", "out.wav"},
       2,
       "qorv-render: --ceiling needs --lookahead (Qorv itself has no ceiling) (see qorv-render "
       "--help)\n"},
      {{"--lookahead", "--ceiling", "-7", "in.wav", "out.wav"},
       2,
       "qorv-render: --ceiling: '-7' is not a ceiling (-6.0 to 0.0 dBTP in steps of 0.1, or off) "
       "(see qorv-render --help)\n"},
      {{"--lookahead", "--ceiling", "-1.25", "in.wav", "out.wav"}, 2, "'-1.25' is not a ceiling"},
      {{"--lookahead", "--ceiling", "loud", "in.wav", "out.wav"}, 2, "'loud' is not a ceiling"},
      {{"--lookahead", "--plugin", FAKE_GOOD, "in.wav", "out.wav"},
       1,
       std::string("qorv-render: ") + FAKE_GOOD +
           ": has no Ceiling parameter; --lookahead takes Qorv Lookahead (qorv-lookahead.so)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    writeInput(dir, "in.wav", 2, 48000, 1000, 0.5f, 2);
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "--plugin") == args.end())
      args.insert(args.begin(), {"--plugin", FAKE_LOOKAHEAD});
    const RunResult r = render(args, dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    // Counts everything in the directory, so a partial or temporary file left behind would fail as
    // well as a finished output.
    EXPECT_EQ(snapshot(dir.path()).size(), 1u) << "only the input";
  }
}

#ifdef QORV_LOOKAHEAD_PLUGIN
// ---- the built Qorv Lookahead ------------------------------------------------

// The core's Qorv Lookahead fed the whole input and then its latency of
// silence in one block, the first `latency` frames dropped.
std::vector<std::vector<float>> coreAligned(const Audio& in, int gainDb, int setting,
                                            std::size_t& latency) {
  qorv::Instance instance(qorv::lookaheadDescription());
  EXPECT_TRUE(instance.prepare(static_cast<double>(in.sampleRate), 4096));
  // Read after prepare, which is given the sample rate the latency depends on, and handed back to
  // the caller for checking the report.
  latency = instance.latency();
  const std::size_t total = in.frames() + latency;
  const std::size_t n = in.channels.size();
  instance.setChannels(static_cast<std::int32_t>(n));
  instance.activate(true);
  // Both parameters run from 0 to 1: a gain of 12 is 0.5, and setting 50 is 50 / 61, about 0.82.
  // They are set after switching on, as the host does it.
  instance.setParameter(0, gainDb / 24.0);
  instance.setParameter(1, setting / 61.0);
  // Zero-filled to the full length, so the frames after the copied input are the silence that
  // pushes the last samples out.
  std::vector<std::vector<float>> ins(n, std::vector<float>(total, 0.0f)), outs = ins;
  std::vector<const float*> inPtr;
  std::vector<float*> outPtr;
  // The pointers stay valid because no channel vector is resized between here and the process
  // call.
  for (std::size_t ch = 0; ch < n; ++ch) {
    std::copy(in.channels[ch].begin(), in.channels[ch].end(), ins[ch].begin());
    inPtr.push_back(ins[ch].data());
    outPtr.push_back(outs[ch].data());
  }
  instance.process(inPtr.data(), outPtr.data(), static_cast<std::int32_t>(total));
  // Dropping the first frames leaves total - latency, which is exactly the input's length.
  for (auto& ch : outs) ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(latency));
  return outs;
}

// One row for the built plug-in, varying channels, rate, length, block size and gain; the ceiling
// stays at its default.
struct RealCase {
  const char* name;
  int channels, rate;
  std::size_t frames;
  int block;  // 0: the default
  int gainDb;
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class RealLookahead : public testing::TestWithParam<RealCase> {};

// Found beside qorv-render without --plugin; every block size gives the
// core's aligned output, bit for bit, and the report says what ran.
TEST_P(RealLookahead, EveryBlockSizeGivesTheCoresAlignedOutput) {
  const RealCase& c = GetParam();
  TempDir dir;
  const Audio in = writeInput(dir, "in.wav", c.channels, c.rate, c.frames, 0.9f, 21);
  std::size_t latency = 0;
  // 50 is the setting for -1.0 dBTP, since no --ceiling is passed below.
  const auto expected = coreAligned(in, c.gainDb, 50, latency);
  std::vector<std::string> args = {
      "--lookahead", "--gain-db", std::to_string(c.gainDb), "--tp-warn", "6", "--json", "r.json"};
  if (c.block != 0) args.insert(args.end(), {"--block", std::to_string(c.block)});
  args.insert(args.end(), {"in.wav", "out.wav"});
  const RunResult r = render(args, dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_TRUE(contains(r.out, "  plug-in: Qorv Lookahead; ceiling: -1.0 dBTP; latency removed: " +
                                  std::to_string(latency) + " frames\n"))
      << r.out;
  const Json doc = parseJson(readFile(dir / "r.json"));
  // No --plugin was passed, so this shows that the renderer found the intended library by itself.
  EXPECT_EQ(doc["settings"]["plugin"]["path"].string, QORV_LOOKAHEAD_PLUGIN);
  EXPECT_EQ(doc["settings"]["plugin"]["name"].string, "Qorv Lookahead");
  EXPECT_EQ(doc["settings"]["ceiling_dbtp"].number, -1.0);
  const Json& f = doc["files"].array.at(0);
  EXPECT_EQ(f["plugin"].string, "Qorv Lookahead");
  EXPECT_EQ(f["ceiling"].string, "-1.0 dBTP");
  EXPECT_EQ(f["latency_frames"].number, static_cast<double>(latency));
  EXPECT_EQ(f["frames"].number, static_cast<double>(c.frames));
  const Audio out = readAudio(dir / "out.wav");
  expectSame(out.channels, expected);
  // Not silence: the stream came through, aligned.
  EXPECT_GT(f["output_levels"]["sample_peak_dbfs"].number, -20.0);
}

const RealCase kRealCases[] = {
    {"block_1", 6, 48000, 12000, 1, 12},
    {"block_64", 6, 48000, 12000, 64, 12},
    {"block_4096", 6, 48000, 12000, 4096, 12},
    {"block_default", 6, 48000, 12000, 0, 12},
    {"stereo_44k1_odd_block", 2, 44100, 9000, 511, 18},
    {"mono_96k", 1, 96000, 20000, 4096, 24},
    {"shorter_than_the_latency", 6, 48000, 1500, 0, 12},
};

INSTANTIATE_TEST_SUITE_P(Qorv, RealLookahead, testing::ValuesIn(kRealCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Ceiling off against the default: each as the core gives it, and apart
// exactly when the core's two differ.
TEST(RealLookaheadCeiling, OffAndOnAreEachTheCores) {
  TempDir dir;
  const Audio in = writeInput(dir, "in.wav", 6, 48000, 12000, 1.0f, 9);
  std::vector<std::vector<float>> got[2], want[2];
  const char* ceilings[] = {"-1.0", "off"};
  // Paired by index with the ceilings above: -1.0 dBTP is 50 and off is 61.
  const int settings[] = {50, 61};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(ceilings[i]);
    // A name per ceiling, so the second render does not meet the first one's output.
    const std::string out = std::string("out-") + ceilings[i] + ".wav";
    const RunResult r =
        render({"--lookahead", "--ceiling", ceilings[i], "--gain-db", "24", "in.wav", out}, dir);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    std::size_t latency = 0;
    want[i] = coreAligned(in, 24, settings[i], latency);
    got[i] = readAudio(dir / out).channels;
    expectSame(got[i], want[i]);
  }
  // Whether the ceiling changes this signal is up to the core, so the test does not demand a
  // difference; it demands that the renderer shows one exactly when the core does.
  const bool coreDiffers = want[0] != want[1];
  EXPECT_EQ(got[0] != got[1], coreDiffers);
  if (!coreDiffers)
    std::printf("note: the core's ceiling stage leaves this material as it is (off = on)\n");
}

TEST(RealLookaheadSeveral, EachRateItsOwnLatency) {
  TempDir dir;
  const int rates[] = {44100, 96000};
  std::vector<Audio> inputs;
  std::vector<std::string> args = {"--lookahead", "--json", "r.json"};
  for (std::size_t i = 0; i < std::size(rates); ++i) {
    const std::string name = "in" + std::to_string(i) + ".wav";
    // Both files use the same seed and length; the rate is what sets them apart.
    inputs.push_back(writeInput(dir, name, 2, rates[i], 10000, 0.8f, 4));
    args.push_back(name);
  }
  args.insert(args.end(), {"-o", "out", "--mkdir"});
  const RunResult r = render(args, dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const Json doc = parseJson(readFile(dir / "r.json"));
  for (std::size_t i = 0; i < std::size(rates); ++i) {
    SCOPED_TRACE(rates[i]);
    std::size_t latency = 0;
    // Run at the input's own rate with the default gain of 12 and ceiling setting 50, as the
    // command line names neither.
    const auto expected = coreAligned(inputs[i], 12, 50, latency);
    EXPECT_EQ(doc["files"].array.at(i)["latency_frames"].number, static_cast<double>(latency));
    expectSame(readAudio(dir / ("out/in" + std::to_string(i) + ".wav")).channels, expected);
  }
}

TEST(RealLookaheadRefusals, QorvIsNotTheLookahead) {
  TempDir dir;
  writeInput(dir, "in.wav", 2, 48000, 1000, 0.5f, 2);
  // The plug-in has to be loaded to find out that it has no Ceiling, hence status 1; the next run
  // is wrong by its arguments alone, hence 2.
  const RunResult qorv = render({"--lookahead", "--plugin", kQorv, "in.wav", "out.wav"}, dir);
  EXPECT_EQ(qorv.exitCode, 1) << describe(qorv);
  EXPECT_TRUE(contains(qorv.err, "has no Ceiling parameter; --lookahead takes Qorv Lookahead"))
      << qorv.err;
  const RunResult alone = render({"--ceiling", "off", "in.wav", "out.wav"}, dir);
  EXPECT_EQ(alone.exitCode, 2) << describe(alone);
  EXPECT_TRUE(contains(alone.err, "--ceiling needs --lookahead")) << alone.err;
  // --info takes no audio file, and together with --lookahead it describes Qorv Lookahead.
  const RunResult info = render({"--info", "--lookahead"}, dir);
  EXPECT_EQ(info.exitCode, 0) << describe(info);
  EXPECT_TRUE(contains(info.out, "Effect name:    Qorv Lookahead\n")) << info.out;
  // Checked once after all three runs, so none of them may have written a file.
  EXPECT_EQ(snapshot(dir.path()).size(), 1u) << "only the input";
}
#endif

}  // namespace
}  // namespace qorv::render::test
