// qorv-render as a user runs it: the built program on small generated files,
// compared with the same plug-in driven directly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <thread>

#include "RunRenderer.h"
#include "Support.h"

namespace qorv::render::test {
namespace {

// Every sample of the output against the direct run: the same bits for float
// and double, within half a step for PCM; and never beyond full scale.
void expectMatches(const Audio& got, const std::vector<std::vector<float>>& want, int pcmBits) {
  // A fatal assertion leaves just this function, not the calling test. It is needed here because
  // the loops below index both sides by the sizes of want.
  ASSERT_EQ(got.channels.size(), want.size());
  // 1.0 is 2^(bits-1) steps, so half a step is 2^-bits: 1/65536 for 16-bit PCM. Below, the factor
  // 1.0001 leaves room for rounding in the comparison, and 2^-25 is the largest error of rounding
  // a value under 1.0 to float.
  const double halfStep = pcmBits > 0 ? std::ldexp(1.0, -pcmBits) : 0.0;
  // Read back as float, 32-bit PCM loses its low bits once more.
  const double tolerance = halfStep * 1.0001 + (pcmBits > 24 ? std::ldexp(1.0, -25) : 0.0);
  for (std::size_t c = 0; c < want.size(); ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    ASSERT_EQ(got.channels[c].size(), want[c].size());
    for (std::size_t i = 0; i < want[c].size(); ++i) {
      const float g = got.channels[c][i], w = want[c][i];
      // Applies to float output too, which could hold larger values: the float_overs case feeds
      // peaks of 1.6 and still has to come out within full scale.
      ASSERT_LE(std::abs(g), 1.0f) << "sample " << i;
      if (pcmBits == 0) {
        // Comparing bits is stricter than ==, which would take 0.0 and -0.0 for equal.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(g), std::bit_cast<std::uint32_t>(w))
            << "sample " << i << ": " << g << " vs " << w;
      } else {
        // +1.0 has no PCM code: the top one is a step below it.
        const double top = 1.0 - 2.0 * halfStep;
        // At 16 bits top is 1 - 2/65536 = 32767/32768, so a wanted 1.0 is compared with the
        // highest code that exists. The bottom needs no such limit, since -1.0 has a code of its
        // own.
        ASSERT_LE(std::abs(static_cast<double>(g) - std::min(static_cast<double>(w), top)),
                  tolerance)
            << "sample " << i << ": " << g << " vs " << w;
      }
    }
  }
}

// The result selects the comparison in expectMatches: a width allows half a step, and 0, which
// float and double give, demands identical bits.
int pcmBitsOf(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
      return 32;
    default:
      return 0;
  }
}

// The fake plug-in takes part on each run. The real one joins when kQorv is not empty, so the
// suite also works where it is not available.
std::vector<std::string> plugins() {
  std::vector<std::string> p = {FAKE_GOOD};
  if (*kQorv != '\0') p.push_back(kQorv);
  return p;
}

// ---- renders that must match ------------------------------------------------

struct RenderCase {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores, as GoogleTest demands.
  const char* name;
  int channels, rate;
  int inputFormat;
  const char* outputName;
  const char* formatOption;  // "" for the input's
  int expectedFormat;
  int block, gainDb;
  // Peak of the generated input. 1.0 and 1.6 are there to reach and pass full scale before any
  // gain is added.
  float peak;
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RenderMatches : public testing::TestWithParam<std::tuple<std::string, RenderCase>> {};

// Renders a generated file with the built program, then drives the same plug-in in this process
// with the same block size and gain, and compares the two results sample by sample. A difference
// therefore comes from the program's reading, block handling or writing rather than from the
// plug-in's sound.
TEST_P(RenderMatches, OutputIsWhatThePluginGives) {
  const auto& [plugin, c] = GetParam();
  TempDir dir;
  Audio input = makeSignal(c.channels, c.rate, 5000, c.peak, static_cast<unsigned>(c.channels));
  input.format = c.inputFormat;
  // The extension names no audio format, so the program has to recognise the input by its content.
  const std::string in = dir / "in.input";
  writeAudio(in, input);
  const Audio stored = readAudio(in);  // what the file really holds

  std::vector<std::string> args = {"--gain-db", std::to_string(c.gainDb), "--block",
                                   std::to_string(c.block)};
  // The real plug-in is found beside qorv-render, as by default.
  if (plugin != kQorv) args.insert(args.end(), {"--plugin", plugin});
  if (*c.formatOption != '\0') args.insert(args.end(), {"--format", c.formatOption});
  args.insert(args.end(), {"in.input", c.outputName});
  // Runs inside the temporary folder, which is why the two file arguments are bare names and the
  // report is expected to repeat them unchanged.
  const RunResult r = render(args, dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_FALSE(contains(r.err, "\r")) << "no progress bar when stderr is not a terminal";
  EXPECT_TRUE(contains(r.out, "in.input -> " + std::string(c.outputName))) << r.out;
  EXPECT_TRUE(contains(r.out, "overall")) << r.out;
  // 5000 frames last at most 0.23 s, at 22050 Hz. That is shorter than the 400 ms block on which
  // LUFS measurement is built, so the report must say so instead of giving a number.
  EXPECT_TRUE(contains(r.out, "  loudness: too short to measure")) << r.out;

  const Audio out = readAudio(dir / c.outputName);
  EXPECT_EQ(out.format, c.expectedFormat);
  EXPECT_EQ(out.sampleRate, c.rate);
  // The direct run starts from the samples read back from the file, not from the generated ones: a
  // PCM_16 input was already rounded when it was written, and comparing with the original would
  // count that rounding against the program.
  expectMatches(out, runDirect(plugin, stored, c.block, c.gainDb), pcmBitsOf(c.expectedFormat));
  // A temporary file that was not renamed or removed would make a third entry.
  EXPECT_EQ(snapshot(dir.path()).size(), 2u) << "only the input and the output";
}

constexpr int WAV = SF_FORMAT_WAV, AIFF = SF_FORMAT_AIFF, FLAC = SF_FORMAT_FLAC;
constexpr int F32 = SF_FORMAT_FLOAT, F64 = SF_FORMAT_DOUBLE, P16 = SF_FORMAT_PCM_16,
              P24 = SF_FORMAT_PCM_24, P32 = SF_FORMAT_PCM_32;

// The block sizes test the end of the file: 5000 frames in blocks of 333 give 15 full blocks and
// one of 5 frames, blocks of 512 leave 392, and 8192 is not filled even once. Rows with an empty
// format option keep the input's encoding, while the others convert, for example from PCM_16 to
// double.
const RenderCase kRenderCases[] = {
    {"surround_float", 6, 48000, WAV | F32, "out.wav", "", WAV | F32, 512, 12, 0.8f},
    {"float_overs", 6, 48000, WAV | F32, "out.wav", "", WAV | F32, 512, 24, 1.6f},
    {"mono_one_sample_blocks", 1, 44100, WAV | F32, "out.wav", "", WAV | F32, 1, 12, 0.5f},
    {"stereo_odd_block", 2, 96000, WAV | F32, "out.wav", "", WAV | F32, 333, 6, 0.9f},
    {"three_aiff_double", 3, 32000, AIFF | F64, "out.aiff", "", AIFF | F64, 4096, 12, 0.7f},
    {"quad_to_double", 4, 48000, WAV | P16, "out.wav", "double", WAV | F64, 512, 3, 1.0f},
    {"five_flac24", 5, 44100, FLAC | P24, "out.flac", "", FLAC | P24, 256, 18, 0.6f},
    {"surround_pcm16", 6, 48000, WAV | P16, "out.wav", "", WAV | P16, 512, 12, 1.0f},
    {"wav_to_flac16", 2, 22050, WAV | F32, "out.flac", "pcm16", FLAC | P16, 512, 0, 0.99f},
    {"float_to_aiff32", 6, 48000, WAV | F32, "out.aif", "pcm32", AIFF | P32, 1000, 24, 1.0f},
    {"block_longer_than_file", 2, 48000, WAV | F32, "out.wav", "float", WAV | F32, 8192, 12, 0.5f},
};

// Crosses each plug-in with each row, so a new row in kRenderCases runs with the real plug-in as
// well when that is present.
INSTANTIATE_TEST_SUITE_P(Files, RenderMatches,
                         testing::Combine(testing::ValuesIn(plugins()),
                                          testing::ValuesIn(kRenderCases)),
                         [](const auto& p) {
                           // A path holds slashes and dots, which are not allowed in a test name,
                           // so the plug-in is shown by a short word instead.
                           const std::string plugin =
                               std::get<0>(p.param) == kQorv ? "qorv" : "fake";
                           return plugin + "_" + std::get<1>(p.param).name;
                         });

// ---- several files at once -------------------------------------------------

TEST(RenderSeveral, EachFileGetsItsOwnInstanceAndPlot) {
  // Renders four files in one run and compares each with a direct run of its own. The channel
  // counts change from file to file, and the first and last both have six, so plug-in state
  // carried from one file to another would show as different samples.
  for (const std::string& plugin : plugins()) {
    SCOPED_TRACE(plugin);
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "out");
    const std::vector<int> channels = {6, 2, 1, 6};
    std::vector<Audio> inputs;
    // 20000 frames in blocks of 300 leave a last block of 200, so each file ends on a partial
    // block before the next one is dealt with.
    std::vector<std::string> args = {"--gain-db", "9", "--block", "300", "--plot", "p.png"};
    if (plugin != kQorv) args.insert(args.end(), {"--plugin", plugin});
    for (std::size_t i = 0; i < channels.size(); ++i) {
      Audio a = makeSignal(channels[i], 48000, 20000, 0.9f, static_cast<unsigned>(i + 7));
      a.format = WAV | F32;
      const std::string name = "in" + std::to_string(i) + ".wav";
      writeAudio(dir / name, a);
      inputs.push_back(readAudio(dir / name));
      args.push_back(name);
    }
    args.insert(args.end(), {"-o", "out"});
    const RunResult r = render(args, dir);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const std::string name = "in" + std::to_string(i) + ".wav";
      SCOPED_TRACE(name);
      EXPECT_TRUE(contains(r.out, name + " -> out/" + name)) << r.out;
      // With several inputs the single --plot name cannot serve for all of them, so the input's
      // name is put in before the extension: p.png becomes p-in0.wav.png.
      EXPECT_TRUE(contains(r.out, "  plot: p-" + name + ".png\n")) << r.out;
      // Both input and output are 32-bit float, hence the 0, which asks for identical bits.
      expectMatches(readAudio(dir / ("out/" + name)), runDirect(plugin, inputs[i], 300, 9), 0);
      std::ifstream png(dir / ("p-" + name + ".png"), std::ios::binary);
      char magic[8] = {};
      png.read(magic, 8);
      // These are the eight bytes that open each PNG file. If the plot is missing the read fails,
      // magic stays zero, and the comparison fails as well.
      EXPECT_EQ(std::string(magic, 8), "\x89PNG\r\n\x1a\n");
    }
    // The plots go to the working folder, not to the -o folder, so out must hold one file for each
    // input and nothing else.
    EXPECT_EQ(snapshot(dir.path() / "out").size(), channels.size());
  }
}

// ---- what bad input gets ---------------------------------------------------

struct BadCase {
  const char* name;
  std::vector<std::string>
      args;  // run in a folder with in.wav, in8.wav, notes.wav, out/previous.wav
  // 2 is expected where the command line itself is refused, including output paths that cannot be
  // used; 1 where an input file or the plug-in turns out to be unusable.
  int exitCode;
  std::vector<std::string> says;  // the file named, and the problem
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public testing::TestWithParam<BadCase> {};

// Builds a folder with good, unsuitable and non-audio files, runs one faulty command in it, and
// requires one line on stderr, an empty stdout and an unchanged folder. The folder check matters
// as much as the message: a run that fails late must clean up what it had begun.
TEST_P(BadInput, OneLineNamingTheFileAndNothingLeftBehind) {
  const BadCase& c = GetParam();
  TempDir dir;
  Audio a = makeSignal(2, 48000, 2000, 0.5f);
  a.format = WAV | P16;
  writeAudio(dir / "in.wav", a);
  Audio eight = makeSignal(8, 48000, 100, 0.5f);
  eight.format = WAV | P16;
  writeAudio(dir / "in8.wav", eight);
  std::ofstream(dir / "notes.wav") << "these are not samples\n";
  std::ofstream(dir / "fake.so") << "not a library either\n";
  std::filesystem::create_directory(dir.path() / "out");
  // Many rows name this existing file as their output, so a program that truncated it before
  // finding the fault would be caught by the snapshot.
  std::filesystem::copy_file(dir / "in.wav", dir / "out/previous.wav");
  // Both names lead to the same file, although neither path resolves to the other. Comparing paths
  // would miss it, so the check has to compare the files themselves.
  std::filesystem::create_hard_link(dir / "in.wav", dir / "link.wav");
  // Taken after the last fixture is in place; a file created later in the setup would look like
  // something the program left behind.
  const auto outBefore = snapshot(dir.path() / "out");
  const auto topBefore = snapshot(dir.path());

  std::vector<std::string> args = c.args;
  // The table writes @ names in place of the built plug-ins' paths, and they are replaced here
  // just before the run. Any other argument passes through as it is.
  for (std::string& arg : args) {
    if (arg == "@good") arg = FAKE_GOOD;
    if (arg == "@noentry") arg = FAKE_NO_ENTRY;
    if (arg == "@null") arg = FAKE_NULL;
    if (arg == "@badmagic") arg = FAKE_BAD_MAGIC;
  }
  const RunResult r = render(args, dir);
  EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
  // No report may be printed for a failed run, so a script reading stdout cannot mistake a failure
  // for a result.
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("qorv-render: ")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  for (const std::string& part : c.says)
    EXPECT_TRUE(contains(r.err, part)) << part << " in " << r.err;
  if (c.exitCode == 2) {
    EXPECT_TRUE(r.err.ends_with(" (see qorv-render --help)\n")) << r.err;
  }
  // The snapshots are compared whole, not by their number of entries as in the tests above.
  EXPECT_EQ(snapshot(dir.path() / "out"), outBefore);
  EXPECT_EQ(snapshot(dir.path()), topBefore);
}

// In one_bad_among_several in.wav is fine, yet no output of it may remain once notes.wav fails. In
// gain_value_missing the option takes in.wav as its value, and the message has to say so. The gain
// and block rows give no --plugin, and their one line must still be about the option, not about a
// plug-in.
const BadCase kBadCases[] = {
    {"missing_input",
     {"--plugin", "@good", "nope.wav", "out/previous.wav"},
     1,
     {"nope.wav: ", "No such file"}},
    {"input_is_a_folder",
     {"--plugin", "@good", "out", "out/previous.wav"},
     1,
     {"out: ", "is a folder"}},
    {"not_audio",
     {"--plugin", "@good", "notes.wav", "out/previous.wav"},
     1,
     {"notes.wav: ", "not a readable audio file"}},
    {"eight_channels",
     {"--plugin", "@good", "in8.wav", "out/previous.wav"},
     1,
     {"in8.wav: ", "has 8 channels"}},
    {"one_bad_among_several",
     {"--plugin", "@good", "in.wav", "notes.wav", "-o", "out"},
     1,
     {"notes.wav: "}},
    {"gain_too_high",
     {"--gain-db", "25", "in.wav", "out/previous.wav"},
     2,
     {"--gain-db", "'25'", "0 to 24"}},
    {"gain_negative", {"--gain-db", "-3", "in.wav", "out/previous.wav"}, 2, {"'-3'", "0 to 24"}},
    {"gain_not_whole",
     {"--gain-db", "6.5", "in.wav", "out/previous.wav"},
     2,
     {"'6.5'", "not a whole number"}},
    {"block_zero", {"--block", "0", "in.wav", "out/previous.wav"}, 2, {"--block", "'0'"}},
    {"block_negative", {"--block", "-64", "in.wav", "out/previous.wav"}, 2, {"'-64'"}},
    {"block_absurd",
     {"--block", "100000000", "in.wav", "out/previous.wav"},
     2,
     {"'100000000'", "too large"}},
    {"output_is_input",
     {"--plugin", "@good", "in.wav", "in.wav"},
     2,
     {"in.wav: ", "is the input file"}},
    {"output_is_input_by_another_name",
     {"--plugin", "@good", "in.wav", "./out/../in.wav"},
     2,
     {"./out/../in.wav: ", "is the input file"}},
    {"output_is_a_hard_link_to_input",
     {"--plugin", "@good", "in.wav", "link.wav"},
     2,
     {"link.wav: ", "is the input file"}},
    {"output_dir_is_inputs_own",
     {"--plugin", "@good", "in.wav", "-o", "."},
     2,
     {"./in.wav: ", "is the input file"}},
    {"output_folder_missing",
     {"--plugin", "@good", "in.wav", "gone/out.wav"},
     2,
     {"gone/out.wav: ", "does not exist", "--mkdir"}},
    {"output_dir_missing",
     {"--plugin", "@good", "in.wav", "-o", "gone"},
     2,
     {"gone: ", "does not exist", "--mkdir"}},
    {"output_type_unknown",
     {"--plugin", "@good", "in.wav", "out/x.wma"},
     2,
     {"out/x.wma: ", "cannot be told from the name", ".wav, .wave, .w64", ".opus, .mp3", "--type"}},
    {"output_without_extension",
     {"--plugin", "@good", "in.wav", "out/x"},
     2,
     {"out/x: ", "cannot be told from the name"}},
    {"plot_type_unknown",
     {"--plugin", "@good", "--plot", "p.jpg", "in.wav", "out/x.wav"},
     2,
     {"p.jpg: ", ".png, .svg or .pdf"}},
    {"gain_value_missing",
     {"--plugin", "@good", "--gain-db", "in.wav", "out/x.wav"},
     2,
     {"--gain-db needs a value", "'in.wav' is not one"}},
    {"target_with_gain",
     {"--target-lufs", "-23", "--gain-db", "6", "in.wav", "out/x.wav"},
     2,
     {"exclude each other"}},
    {"stdin_with_output_dir",
     {"--plugin", "@good", "-", "-o", "out"},
     2,
     {"-: ", "give INPUT OUTPUT"}},
    {"plot_folder_missing",
     {"--plugin", "@good", "--plot", "gone/p.png", "in.wav", "out/previous.wav"},
     2,
     {"gone/p.png: ", "does not exist"}},
    {"two_inputs_one_name",
     {"--plugin", "@good", "in.wav", "./in.wav", "-o", "out"},
     2,
     {"out/in.wav: ", "both be written"}},
    {"flac_cannot_hold_float",
     {"--plugin", "@good", "--format", "float", "in.wav", "out/x.flac"},
     2,
     {"out/x.flac: ", "cannot hold"}},
    {"unknown_format", {"--format", "mp3", "in.wav", "out/previous.wav"}, 2, {"'mp3'"}},
    {"unknown_option", {"--loud", "in.wav", "out/previous.wav"}, 2, {"'--loud'"}},
    {"plugin_missing",
     {"--plugin", "nothing.so", "in.wav", "out/previous.wav"},
     1,
     {"nothing.so: ", "No such file"}},
    {"plugin_not_a_library",
     {"--plugin", "fake.so", "in.wav", "out/previous.wav"},
     1,
     {"fake.so: ", "not a loadable plug-in library"}},
    {"plugin_without_entry",
     {"--plugin", "@noentry", "in.wav", "out/previous.wav"},
     1,
     {"fake_no_entry.so: ", "no VSTPluginMain"}},
    {"plugin_null_answer",
     {"--plugin", "@null", "in.wav", "out/previous.wav"},
     1,
     {"fake_null.so: ", "null answer"}},
    {"plugin_wrong_magic",
     {"--plugin", "@badmagic", "in.wav", "out/previous.wav"},
     1,
     {"fake_bad_magic.so: ", "wrong magic"}},
    {"info_plugin_wrong_magic",
     {"--info", "--plugin", "@badmagic"},
     1,
     {"fake_bad_magic.so: ", "wrong magic"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, testing::ValuesIn(kBadCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- interruption ----------------------------------------------------------

TEST(RenderInterrupted, LeavesNoPartialOutputAndKeepsThePreviousFile) {
  // Starts a slow render over an existing output, interrupts it midway, and checks that the output
  // folder is as it was. Both signals are tried, since a handler could be installed for just one
  // of them.
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    // The slow stand-in takes about a minute over this at 64-sample blocks.
    Audio a = makeSignal(2, 48000, 48000 * 40, 0.5f);
    // 40 seconds at 48 kHz are 1920000 frames, or 30000 blocks of 64, which at a minute in total
    // means about 2 ms a block. That leaves ample time to interrupt the render before it ends by
    // itself.
    a.format = WAV | P16;
    writeAudio(dir / "in.wav", a);
    std::filesystem::create_directory(dir.path() / "out");
    // Has the very name the render will write to and content no render would produce, so an early
    // overwrite cannot go unnoticed.
    std::ofstream(dir / "out/in.wav") << "the good file from before\n";
    const auto before = snapshot(dir.path() / "out");

    // The plot is sent to the same folder, so the snapshot at the end also covers an unfinished
    // plot.
    Child child({QORV_RENDER_EXE, "--plugin", FAKE_SLOW, "--block", "64", "--plot", "out/p.png",
                 "in.wav", "-o", "out"},
                dir.path().string());
    // Signal once the temporary file exists: the render is under way.
    bool started = false;
    // Gives up after 2000 waits of 10 ms, about 20 seconds, so that a program that never starts
    // writing fails the test instead of hanging it.
    for (int i = 0; i < 2000 && !started; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // A larger count is the sign to wait for: the existing file keeps its place until the render
      // is complete, so the new data has to appear under another name.
      started = snapshot(dir.path() / "out").size() > before.size();
    }
    ASSERT_TRUE(started) << "no temporary file appeared";
    // Lets some blocks go by, so that the signal arrives during processing rather than while the
    // file is being created.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(child.pid(), sig);
    const RunResult r = child.wait(20000);
    // The process has to end by the signal itself, not with an ordinary exit code, even though it
    // first prints a message and removes its files. A shell or script that started it can then
    // tell that it was interrupted.
    EXPECT_EQ(r.signal, sig) << describe(r);
    EXPECT_TRUE(contains(r.err, "interrupted")) << r.err;
    EXPECT_EQ(snapshot(dir.path() / "out"), before);
  }
}

// ---- help, version, info, progress -----------------------------------------

TEST(RenderCli, HelpVersionAndInfo) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> says;
  };
  std::vector<Case> cases = {
      {{"--help"},
       {"Usage: qorv-render [options] INPUT OUTPUT", "-o DIR", "--gain-db N", "--plot"}},
      {{"-h"}, {"Usage: qorv-render"}},
      {{"--version"}, {"qorv-render " QORV_VERSION "\n"}},
      {{"--info", "--plugin", FAKE_GOOD},
       {"Effect name:    Fake", "Unique ID:      'Fake'", "name \"Gain\"  label \"dB\""}},
      {{"--info", "--plugin", FAKE_MAIN_ONLY}, {"Product:        Fake Gain"}},
  };
  // These values belong to the real plug-in and can be checked only where it is available.
  if (*kQorv != '\0') {
    // No --plugin: the qorv.so beside the program, whatever the working folder.
    cases.push_back({{"--info"},
                     {"Effect name:    Qorv\n", "Product:        Qorv Volume Maximizer\n",
                      "Vendor:         Tellvane\n", "Vendor version: 2004\n",
                      "Category:       7 (surround effect)\n", "Unique ID:      'Qorv'",
                      "Inputs:         6\n", "Outputs:        6\n", "Parameters:     3\n",
                      "name \"Gain\"  label \"dB\"  display \"0\"", "Programs:       16",
                      "Arrangement:    in 5.1, 6 channels; out 5.1, 6 channels\n"}});
  }
  for (const Case& c : cases) {
    // The third argument, where there is one, is the plug-in's path; it tells the --info rows
    // apart in a failure.
    SCOPED_TRACE(c.args[0] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    TempDir dir;
    const RunResult r = render(c.args, dir);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.err, "");
    for (const std::string& part : c.says)
      EXPECT_TRUE(contains(r.out, part)) << part << " in\n" << r.out;
  }
}

// Asks for two levels of new folders for the output and another folder for the plot. Without
// --mkdir missing folders are refused, as the BadInput rows show.
TEST(RenderCli, MkdirCreatesTheOutputFolders) {
  TempDir dir;
  Audio a = makeSignal(2, 48000, 3000, 0.5f);
  a.format = WAV | F32;
  writeAudio(dir / "in.wav", a);
  const RunResult r = render(
      {"--mkdir", "--plugin", FAKE_GOOD, "--plot", "plots/p.svg", "in.wav", "-o", "new/deeper"},
      dir);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_TRUE(std::filesystem::exists(dir / "new/deeper/in.wav"));
  EXPECT_TRUE(std::filesystem::exists(dir / "plots/p.svg"));
}

// --tp-warn is given along with --quiet, and both streams must still stay empty while the file is
// written.
TEST(RenderCli, QuietPrintsNothing) {
  TempDir dir;
  Audio a = makeSignal(2, 48000, 3000, 0.5f);
  a.format = WAV | F32;
  writeAudio(dir / "in.wav", a);
  const RunResult r =
      render({"--quiet", "--tp-warn", "6", "--plugin", FAKE_GOOD, "in.wav", "out.wav"}, dir);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::exists(dir / "out.wav"));
}

// stderr on a terminal: the progress bar shows; stdout keeps the report alone.
TEST(RenderCli, ProgressBarOnlyOnATerminal) {
  TempDir dir;
  Audio a = makeSignal(2, 48000, 48000, 0.5f);
  a.format = WAV | F32;
  writeAudio(dir / "in.wav", a);
  int master = -1, slave = -1;
  // Creates a pseudo-terminal. The slave end becomes the child's stderr, so the program sees a
  // terminal there, and the test reads what was drawn from the master end.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string out = dir / "stdout.txt";
  const pid_t pid = ::fork();
  // From here to execl the child makes plain system calls and leaves by _exit, so the copied test
  // process neither flushes its buffers nor runs its exit handlers a second time. Status 126 means
  // the setup failed, 127 that the program could not be started.
  if (pid == 0) {
    ::close(master);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::dup2(o, 1);
    ::dup2(slave, 2);
    ::execl(QORV_RENDER_EXE, QORV_RENDER_EXE, "--plugin", FAKE_SLOW, "--block", "64", "in.wav",
            "o.wav", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(slave);
  // The slave end had to be closed in this process first: reading the master ends once no process
  // holds the slave open, so a copy kept here would make the loop below wait forever.
  std::string terminal;
  char buffer[4096];
  // The output is drained before waitpid. In the other order a child that filled the terminal's
  // buffer would block in its write, and both processes would wait for each other.
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has gone
    terminal.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The bar is redrawn in place, each time from a carriage return, so this pair of characters
  // marks a bar and not some other message.
  EXPECT_TRUE(contains(terminal, "\r[")) << terminal;
  EXPECT_TRUE(contains(terminal, "%  0/1 files")) << terminal;
  std::ifstream report(out);
  const std::string text((std::istreambuf_iterator<char>(report)),
                         std::istreambuf_iterator<char>());
  EXPECT_TRUE(contains(text, "in.wav -> o.wav")) << text;
  EXPECT_FALSE(contains(text, "\r")) << text;
}

// 1.5 seconds at 48 kHz must give exactly 72000 frames in six channels. Each channel is checked by
// itself: above 0.1 so that none is silent, below 0.6 so that there is headroom for the gain.
TEST(RenderCli, DemoSignalIsFiveOneBelowFullScale) {
  TempDir dir;
  const RunResult r = run({QORV_DEMO_SIGNAL_EXE, "demo.wav", "1.5"}, dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const Audio a = readAudio(dir / "demo.wav");
  ASSERT_EQ(a.channels.size(), 6u);
  EXPECT_EQ(a.sampleRate, 48000);
  EXPECT_EQ(a.frames(), 72000u);
  for (const auto& ch : a.channels) {
    float peak = 0.0f;
    for (float x : ch) peak = std::max(peak, std::abs(x));
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 0.6f);
  }
}

}  // namespace
}  // namespace qorv::render::test
