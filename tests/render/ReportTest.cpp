// What qorv-render reports and writes beyond the samples: figures checked
// against an independent meter (ffmpeg's ebur128 filter), the JSON document,
// the target mode, channel masks, dither, standard input and output, plots,
// and where the plug-in is found.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Reference.h"
#include "RunRenderer.h"
#include "Support.h"

namespace qorv::render::test {
namespace {

// A libsndfile format is a container or'ed with a sample encoding, as in WAV | F32. WAVEX is the
// extensible WAV header, which has room for a channel mask; plain WAV has none.
constexpr int WAV = SF_FORMAT_WAV, WAVEX = SF_FORMAT_WAVEX;
constexpr int F32 = SF_FORMAT_FLOAT, P16 = SF_FORMAT_PCM_16;

// Through the shell, for pipes and limits.
RunResult shell(const std::string& script, const TempDir& cwd) {
  // run() hands its arguments straight to the program, so redirections and pipes need /bin/sh. The
  // exit code is then the script's: for a pipeline that of its last stage, which is why some
  // scripts below echo $? to standard error.
  return run({"/bin/sh", "-c", script}, cwd.path().string());
}

// Takes an amplitude, not a power: 0.5 gives about -6.02 dB, and 0 gives minus infinity.
double dbOf(double linear) { return 20.0 * std::log10(linear); }

// A mono 1 kHz sine of the given amplitude.
Audio sine(int rate, double seconds, double amplitude, double freq = 1000.0) {
  // The amplitude is the peak, so the RMS level lies 3.01 dB below it; the target test counts on
  // that.
  Audio a;
  a.sampleRate = rate;
  a.format = WAV | F32;
  const auto n = static_cast<std::size_t>(seconds * rate);
  a.channels.assign(1, std::vector<float>(n));
  // The phase comes from the index each time instead of being accumulated, so rounding errors do
  // not build up over a long tone.
  for (std::size_t i = 0; i < n; ++i)
    a.channels[0][i] =
        static_cast<float>(amplitude * std::sin(2.0 * M_PI * freq * static_cast<double>(i) / rate));
  return a;
}

// A programme with loud and quiet stretches, so that the loudness range is
// more than a few tenths.
Audio dynamicProgramme(int channels, double seconds) {
  // The 0.5 is the peak before the envelope below. The envelope does not exceed 1, so the
  // programme's samples stay within 0.5.
  Audio a = makeSignal(channels, 48000, static_cast<std::size_t>(seconds * 48000), 0.5f, 11);
  for (auto& ch : a.channels)
    for (std::size_t i = 0; i < ch.size(); ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      // The factor swings between 0.2 and 1.0 with a period of 7 seconds, a span of about 14 dB. A
      // 20 second programme passes through nearly three such swings, a 4 second one through little
      // more than half.
      ch[i] *= static_cast<float>(0.2 + 0.8 * (0.5 + 0.5 * std::sin(2.0 * M_PI * t / 7.0)));
    }
  a.format = WAV | F32;
  return a;
}

// NAN is the start value because EXPECT_NEAR fails on it: a figure that ffmpeg did not print
// cannot pass for agreement.
struct Independent {
  double integrated = NAN, truePeakDb = NAN, range = NAN;
};

// ffmpeg's figures: its per-frame metadata, the last frame's being the whole file's.
Independent ffmpegMeasures(const std::string& file, const TempDir& dir) {
  const std::string ffmpeg = findProgram("ffmpeg");
  // EXPECT, not ASSERT: the ASSERT macros return without a value, which a function returning
  // Independent cannot do. The explicit return below hands back the NANs instead.
  EXPECT_FALSE(ffmpeg.empty()) << "ffmpeg is needed (scripts/deps.sh installs it)";
  Independent m;
  if (ffmpeg.empty()) return m;
  const std::string meta = dir / "ffmpeg-meta.txt";
  // The metadata path becomes part of the filter string, where ':' and ',' are separators, so the
  // temporary folder's path must hold neither. "-f null -" decodes the whole file without writing
  // any audio.
  const RunResult r =
      run({ffmpeg, "-nostdin", "-hide_banner", "-nostats", "-i", file, "-af",
           "ebur128=peak=true:metadata=1,ametadata=mode=print:file=" + meta, "-f", "null", "-"},
          dir.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(readFile(meta));
  // A later frame's line overwrites the figure from an earlier one, so what remains after the loop
  // is the last frame's.
  for (std::string line; std::getline(lines, line);) {
    // Parses what follows the key, so it may be called only once the line is known to start with
    // that key.
    auto value = [&](const std::string& key) { return std::stod(line.substr(key.size())); };
    if (line.starts_with("lavfi.r128.I=")) m.integrated = value("lavfi.r128.I=");
    if (line.starts_with("lavfi.r128.LRA=")) m.range = value("lavfi.r128.LRA=");
    // The true peak is read as a linear amplitude and converted to decibels; the other two figures
    // are taken as printed.
    if (line.starts_with("lavfi.r128.true_peak="))
      m.truePeakDb = dbOf(value("lavfi.r128.true_peak="));
  }
  return m;
}

std::string plugin() { return *kQorv != '\0' ? kQorv : FAKE_GOOD; }

// ---- against an independent meter -------------------------------------------

TEST(RenderReport, AgreesWithAnIndependentMeter) {
  TempDir dir;
  ASSERT_EQ(run({QORV_DEMO_SIGNAL_EXE, dir / "demo.wav", "20"}, dir.path().string()).exitCode, 0);
  writeAudio(dir / "stereo.wav", dynamicProgramme(2, 20.0));
  for (const std::string name : {"demo.wav", "stereo.wav"}) {
    SCOPED_TRACE(name);
    const RunResult r = render({"--plugin", plugin(), "--json", "r.json", name, "out.wav"}, dir);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const Json doc = parseJson(readFile(dir / "r.json"));
    const Json& file = doc["files"].array.at(0);
    for (const auto& [levels, audio] :
         {std::pair{"input_levels", name}, {"output_levels", "out.wav"}}) {
      SCOPED_TRACE(levels);
      const Independent ff = ffmpegMeasures(dir / audio, dir);
      const Json& l = file[levels];
      EXPECT_NEAR(l["integrated_lufs"].number, ff.integrated, 0.1);
      // ffmpeg's true peak is a 4x interpolation that reads low; sox resamples 16x.
      const std::vector<double> sox = soxTruePeakDb(dir / audio);
      if (!sox.empty()) {
        EXPECT_NEAR(l["true_peak_dbtp"].number, sox[0], 0.1);
      }
      EXPECT_NEAR(l["loudness_range_lu"].number, ff.range, 0.5);
    }
  }
}

// ---- the JSON document ------------------------------------------------------

using T = Json::Type;

// Passes when the value has one of the listed types; a figure that may be missing lists Null
// beside Number. The key is asserted first because operator[] throws on an absent one. That ASSERT
// leaves this helper only, and the calling test goes on.
void expectType(const Json& object, const std::string& key, std::initializer_list<T> types) {
  ASSERT_TRUE(object.has(key)) << key;
  bool ok = false;
  for (T t : types) ok |= object[key].type == t;
  EXPECT_TRUE(ok) << key << " has type " << static_cast<int>(object[key].type);
}

// Checks one levels block, for the whole file and per channel. When measurable is false,
// integrated and maximum momentary loudness must be null, not some number, while the peaks must be
// numbers even then.
void expectLevels(const Json& l, bool measurable, std::size_t channels) {
  const T number = T::Number;
  for (const char* key : {"sample_peak_dbfs", "true_peak_dbtp"}) expectType(l, key, {number});
  for (const char* key : {"integrated_lufs", "max_momentary_lufs"})
    expectType(l, key, {measurable ? number : T::Null});
  // These two may be number or null in both cases, so a short programme does not tie the test to a
  // particular answer.
  for (const char* key : {"loudness_range_lu", "max_short_term_lufs"})
    expectType(l, key, {number, T::Null});
  expectType(l, "channels", {T::Array});
  // Without the size check an empty array would pass, since the loop below would have nothing to
  // look at.
  ASSERT_EQ(l["channels"].array.size(), channels);
  for (const Json& c : l["channels"].array) {
    expectType(c, "name", {T::String});
    expectType(c, "sample_peak_dbfs", {number});
    expectType(c, "true_peak_dbtp", {number});
    expectType(c, "integrated_lufs", {measurable ? number : T::Null});
  }
}

// Renders two files in one run: a six-channel one long enough to measure and a stereo one that is
// too short. Between them they bring out both the number and the null form of the loudness
// figures.
TEST(RenderReport, JsonDocumentHoldsEveryFigureWithItsType) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "out");
  writeAudio(dir / "long.wav", dynamicProgramme(6, 4.0));
  Audio brief = makeSignal(2, 48000, 48000 / 5, 0.5f);  // 0.2 s: shorter than one window
  brief.format = WAV | F32;
  // A name is bytes: quotes, a tab and a Latin-1 byte, which is no UTF-8.
  const std::string briefName = "brief \"quoted\"\t\xE9.wav";
  writeAudio(dir / briefName, brief);
  const RunResult r = render(
      {"--plugin", FAKE_GOOD, "--gain-db", "6", "--json", "-", "long.wav", briefName, "-o", "out"},
      dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  // The document alone on standard output, the report on standard error.
  EXPECT_TRUE(contains(r.err, "long.wav -> out/long.wav")) << r.err;
  // With "--json -" standard output belongs to the document, so the readable report has to move to
  // standard error.
  EXPECT_TRUE(contains(r.err, "Summary")) << r.err;
  Json doc;
  // The parser refuses text after the document, so parsing the whole of r.out also proves that
  // nothing else was printed there.
  ASSERT_NO_THROW(doc = parseJson(r.out)) << r.out;
  expectType(doc, "program", {T::String});
  expectType(doc, "version", {T::String});
  const Json& s = doc["settings"];
  EXPECT_EQ(s["gain_db"].number, 6);
  // The run names a fixed gain and no target, so the target has to be null instead of a made-up
  // number.
  expectType(s, "target_lufs", {T::Null});
  // The command line sets no block size, dither or true-peak limit, so these expectations pin the
  // defaults: 8192, "none" and -1.0.
  EXPECT_EQ(s["block"].number, 8192);
  expectType(s, "format", {T::String});
  EXPECT_EQ(s["dither"].string, "none");
  EXPECT_EQ(s["tp_warn_dbtp"].number, -1.0);
  const Json& p = s["plugin"];
  EXPECT_EQ(p["path"].string, FAKE_GOOD);
  for (const char* key : {"name", "product", "vendor"}) expectType(p, key, {T::String});
  expectType(p, "version", {T::Number});

  const auto& files = doc["files"].array;
  ASSERT_EQ(files.size(), 2u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Json& f = files[i];
    SCOPED_TRACE(f["input"].string);
    // The results are expected in the order of the arguments: index 0 is the long file, index 1
    // the brief one.
    const bool measurable = i == 0;
    EXPECT_EQ(f["status"].string, "done");
    expectType(f, "error", {T::Null});
    // "target" has to be a string even in this run, which sets no target, unlike "gain_reason",
    // which has to be null.
    for (const char* key : {"output", "layout", "input_format", "output_format", "target"})
      expectType(f, key, {T::String});
    for (const char* key :
         {"channels", "sample_rate", "frames", "duration_s", "gain_db", "render_s"})
      expectType(f, key, {T::Number});
    expectType(f, "layout_from_file", {T::Bool});
    expectType(f, "gain_reason", {T::Null});
    expectType(f, "trials", {T::Array});
    expectType(f, "warnings", {T::Array});
    expectType(f, "notes", {T::Array});
    // The loudness gain compares output with input, so it has no value where neither loudness
    // could be measured.
    expectType(f, "loudness_gain_lu", {measurable ? T::Number : T::Null});
    const std::size_t channels = measurable ? 6 : 2;
    EXPECT_EQ(f["channels"].number, static_cast<double>(channels));
    expectLevels(f["input_levels"], measurable, channels);
    expectLevels(f["output_levels"], measurable, channels);
  }
  // JSON text has to be UTF-8, so the lone 0xE9 byte must come back as U+FFFD, the replacement
  // character. The quotes and the tab must survive their escaping unchanged.
  EXPECT_EQ(files[1]["input"].string, "brief \"quoted\"\t\uFFFD.wav");
  // With six channels in the order left, right, centre, LFE, the fourth entry, index 3, is the
  // LFE.
  EXPECT_EQ(files[0]["input_levels"]["channels"].array[3]["name"].string, "LFE");
  EXPECT_TRUE(contains(r.err, "too short to measure")) << r.err;
}

// ---- the target mode --------------------------------------------------------

// The summary's and the JSON's columns for the gain, the trim and the true
// peak against the limit, which a batch's files differ in.
TEST(RenderReport, SummaryAndJsonGiveTheGainTrimAndTruePeakAgainstTheLimit) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "out");
  for (const auto& [name, peak] : {std::pair{"quiet.wav", 0.1f}, std::pair{"loud.wav", 0.9f}}) {
    Audio a = makeSignal(2, 48000, 96000, peak);
    a.format = WAV | F32;
    writeAudio(dir / name, a);
  }
  const RunResult r = render({"--plugin", FAKE_GOOD, "--gain-db", "6", "--tp-warn", "-3", "--json",
                              "r.json", "quiet.wav", "loud.wav", "-o", "out"},
                             dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const Json doc = parseJson(readFile(dir / "r.json"));
  const std::string summary = r.out.substr(r.out.find("Summary"));
  const std::string header = summary.substr(0, summary.find('\n', summary.find('\n') + 1));
  for (const char* column : {"gain", "trim", "LUFS in", "LUFS out", "TP out", "TP-limit"})
    EXPECT_TRUE(contains(header, column)) << header;
  EXPECT_TRUE(contains(summary, "limit of -3.0 dBTP")) << summary;
  for (const Json& f : doc["files"].array) {
    SCOPED_TRACE(f["input"].string);
    const double tp = f["output_levels"]["true_peak_dbtp"].number;
    EXPECT_EQ(f["gain_db"].number, 6);
    EXPECT_EQ(f["trim"].number, 1.0);  // no trim outside target mode
    EXPECT_EQ(f["trim_db"].number, 0.0);
    EXPECT_EQ(f["true_peak_limit_dbtp"].number, -3.0);
    EXPECT_NEAR(f["true_peak_over_limit_db"].number, tp + 3.0, 1e-5);
    // The file's summary line: its gain, no trim, and the same difference to two places.
    const std::string& name = f["input"].string;
    const std::string line = summary.substr(summary.find("  " + name));
    std::istringstream cells(line.substr(0, line.find('\n')));
    std::string file, gain, unit, trim, in, out, tpOut, over;
    cells >> file >> gain >> unit >> trim >> in >> out >> tpOut >> over;
    EXPECT_EQ(gain + " " + unit, "6 dB");
    EXPECT_EQ(trim, "-");
    char expected[32];
    std::snprintf(expected, sizeof expected, "%+.2f", tp + 3.0);
    EXPECT_EQ(over, expected) << line;
  }
  // One file over the limit and one under, so the column tells them apart.
  const auto& files = doc["files"].array;
  EXPECT_LT(files[0]["true_peak_over_limit_db"].number, 0.0);
  EXPECT_GT(files[1]["true_peak_over_limit_db"].number, 0.0);
}

// Where the target lands, by ffmpeg's meter and sox's true peak, and how
// many times the file went through the plug-in.
TEST(RenderTarget, LandsOnTheTargetUnderTheTruePeakLimitOrSaysWhichLimitWon) {
  if (*kQorv == '\0') GTEST_SKIP() << "the plug-in is not built";
  TempDir dir;
  ASSERT_EQ(run({QORV_DEMO_SIGNAL_EXE, dir / "demo.wav", "6"}, dir.path().string()).exitCode, 0);
  writeAudio(dir / "quiet.wav", sine(48000, 6.0, 0.001));  // -63 LUFS: 24 dB cannot reach -23
  struct Case {
    const char* input;
    double target;
    bool lookahead;
    const char* tpMax;
    const char* outcome;
  };
  const Case cases[] = {
      {"demo.wav", -23, false, "-1.0", "met"},
      {"demo.wav", -16, false, "-1.0", "met"},
      {"demo.wav", -14, false, "-1.0", "met"},
      {"demo.wav", -9, false, "-1.0", "met"},
      {"demo.wav", -23, true, "-1.0", "met"},
      {"demo.wav", -16, true, "-1.0", "met"},
      {"demo.wav", -14, true, "-2.0", "met"},
      {"demo.wav", -9, true, "-1.0", "met"},
      {"demo.wav", -9, false, "-12.0", "limited_by_true_peak"},
      {"quiet.wav", -23, false, "-1.0", "limited_by_gain"},
      {"quiet.wav", -23, true, "-1.0", "limited_by_gain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " to " + std::to_string(c.target) +
                 (c.lookahead ? " through the lookahead" : "") + ", --tp-max " + c.tpMax);
    std::vector<std::string> args = {
        "--target-lufs", std::to_string(c.target), "--tp-max", c.tpMax, "--json", "t.json", c.input,
        "o.wav"};
    if (c.lookahead) args.insert(args.begin(), "--lookahead");
    const RunResult r = render(args, dir);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const Json f = parseJson(readFile(dir / "t.json"))["files"].array.at(0);
    EXPECT_EQ(f["target"].string, c.outcome);
    // The chosen gain is one of the trials, written as rendered: no pass more.
    EXPECT_EQ(f["plugin_passes"].number, static_cast<double>(f["trials"].array.size()));
    EXPECT_LE(f["trim_db"].number, 0.0);
    // The trim reaches the JSON (to six places) and its limit is --tp-max.
    EXPECT_NEAR(f["trim"].number, std::pow(10.0, f["trim_db"].number / 20.0), 1e-6);
    EXPECT_EQ(f["true_peak_limit_dbtp"].number, std::stod(c.tpMax));
    const double loudness = ffmpegMeasures(dir / "o.wav", dir).integrated;
    const std::vector<double> sox = soxTruePeakDb(dir / "o.wav");
    double peak = -200.0;
    for (const double p : sox) peak = std::max(peak, p);
    if (!sox.empty()) {
      EXPECT_LE(peak, std::stod(c.tpMax)) << "by sox";
    }
    if (std::string(c.outcome) == "met") {
      EXPECT_NEAR(loudness, c.target, 0.1);
      EXPECT_NEAR(f["target_shortfall_lu"].number, 0.0, 1e-9);
      EXPECT_FALSE(contains(r.err, "warning")) << r.err;
      continue;
    }
    // A limit won: how far under, in the report, the JSON and a warning.
    const double shortfall = f["target_shortfall_lu"].number;
    EXPECT_GT(shortfall, 0.1);
    EXPECT_NEAR(c.target - shortfall, loudness, 0.1);
    EXPECT_TRUE(contains(r.out, "target missed by")) << r.out;
    EXPECT_TRUE(contains(r.err, std::string("warning: lands at")) &&
                contains(r.err, std::string(c.outcome) == "limited_by_gain" ? "24 dB" : "--tp-max"))
        << r.err;
    args.insert(args.begin(), "--strict");
    EXPECT_EQ(render(args, dir).exitCode, 1) << "--strict";
  }
}

// The gain below the first aim is rendered only to show that it falls
// short (the input's loudness plus that gain is under the target). The fake
// plug-in raises its channels beyond the gain, so it reaches all the same:
// it is rendered again as a trial that can be written, and chosen, as the
// least gain that lands.
TEST(RenderTarget, AGainOnlyShownShortThatReachesIsRenderedAgainAndChosen) {
  TempDir dir;
  ASSERT_EQ(run({QORV_DEMO_SIGNAL_EXE, dir / "demo.wav", "6"}, dir.path().string()).exitCode, 0);
  const RunResult r = render(
      {"--plugin", FAKE_GOOD, "--target-lufs", "-16", "--json", "t.json", "demo.wav", "o.wav"},
      dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const Json f = parseJson(readFile(dir / "t.json"))["files"].array.at(0);
  EXPECT_EQ(f["target"].string, "met");
  EXPECT_EQ(f["gain_db"].number, 0.0);
  std::vector<double> gains;
  for (const Json& t : f["trials"].array) gains.push_back(t["gain_db"].number);
  EXPECT_EQ(gains, (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(f["plugin_passes"].number, 3.0);
  EXPECT_NEAR(ffmpegMeasures(dir / "o.wav", dir).integrated, -16.0, 0.1);
}

TEST(RenderTarget, KeepsNothingBesideTheOutputWhenTheTrialsGoToAFile) {
  TempDir dir;
  // Over the memory limit of what is kept? Not at this size; the folder
  // holds only what was there and the output either way.
  writeAudio(dir / "in.wav", sine(48000, 2.0, 0.1));
  const RunResult r =
      render({"--plugin", FAKE_GOOD, "--target-lufs", "-20", "in.wav", "o.wav"}, dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(snapshot(dir.path()).size(), 2u);
}

TEST(RenderTarget, AStreamOnStandardInputIsAUsageError) {
  TempDir dir;
  writeAudio(dir / "in.wav", sine(48000, 1.0, 0.1));
  const std::string exe = QORV_RENDER_EXE;
  const RunResult r =
      run({"/bin/sh", "-c",
           "cat in.wav | " + exe + " --plugin " + FAKE_GOOD + " --target-lufs -20 - o.wav"},
          dir.path().string());
  EXPECT_EQ(r.exitCode, 2) << describe(r);
  EXPECT_TRUE(contains(r.err, "can be read only once; give the file's name")) << r.err;
  // Redirected from a file, it can be read again.
  EXPECT_EQ(
      run({"/bin/sh", "-c", exe + " --plugin " + FAKE_GOOD + " --target-lufs -20 - o.wav < in.wav"},
          dir.path().string())
          .exitCode,
      0);
}

// ---- channel layout ---------------------------------------------------------

// The channel mask of a WAVE_FORMAT_EXTENSIBLE file, read from its bytes; -1 for any other.
long long channelMaskOf(const std::string& path) {
  // Walks the RIFF chunks by hand instead of asking libsndfile, so the check does not depend on
  // the library that wrote the file.
  const std::string b = readFile(path);
  // Offset 12 skips "RIFF", the file size and "WAVE". Each chunk then starts with a four-byte name
  // and a four-byte length, hence the test for 8 more bytes.
  for (std::size_t at = 12; at + 8 <= b.size();) {
    std::uint32_t size = 0;
    // memcpy copes with any alignment. The file is little-endian, so reading the value directly
    // assumes a little-endian machine.
    std::memcpy(&size, b.data() + at + 4, 4);
    if (b.compare(at, 4, "fmt ") == 0) {
      std::uint16_t tag = 0;
      std::memcpy(&tag, b.data() + at + 8, 2);
      // 0xFFFE is the tag of the extensible format, whose "fmt " chunk has at least 40 bytes;
      // shorter ones have no mask field.
      if (tag != 0xFFFE || size < 40) return -1;
      std::uint32_t mask = 0;
      // Within the chunk's body the mask follows 16 bytes of basic format, 2 of extension size and
      // 2 of valid bits, so it starts at 20. The 8 skips the chunk's header.
      std::memcpy(&mask, b.data() + at + 8 + 20, 4);
      // Widened to long long, even a mask with its top bit set stays positive and cannot be
      // mistaken for -1.
      return mask;
    }
    // Chunks are padded to an even length and the padding is not counted in size: a body of 5
    // bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return -1;
}

TEST(RenderLayout, TheChannelMaskSurvivesAndDecidesTheArrangement) {
  // The map is what libsndfile is asked to store, the mask the bits it must become, and says the
  // start of the layout's description in the report.
  struct Case {
    const char* name;
    std::vector<int> map;
    long long mask;
    const char* says;
  };
  // The mask has one bit per speaker. Left, right, centre and LFE are 1, 2, 4 and 8, so together
  // 0xF. Side speakers add 0x200 and 0x400 to make 0x60F, rear ones 0x10 and 0x20 to make 0x3F.
  // Both are reported as 5.1, yet the output must keep the mask it came with.
  const Case cases[] = {
      {"5.1",
       {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
        SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
       0x60F,
       "6 ch (5.1, from the file's channel mask)"},
      {"5.1 back",
       {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
        SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
       0x3F,
       "6 ch (5.1, from"},
      {"5.0",
       {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_SIDE_LEFT,
        SF_CHANNEL_MAP_SIDE_RIGHT},
       0x607,
       "5 ch (5.0, from"},
      {"quad",
       {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
        SF_CHANNEL_MAP_REAR_RIGHT},
       0x33,
       "4 ch (4.0 music (quad), from"},
      {"3.1",
       {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE},
       0xF,
       "4 ch (3.1 cine, from"},
      {"stereo", {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT}, 0x3, "2 ch (stereo, from"},
      {"mono", {SF_CHANNEL_MAP_MONO}, 0x4, "1 ch (mono, from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Audio a = makeSignal(static_cast<int>(c.map.size()), 48000, 4800, 0.5f);
    a.format = WAVEX | F32;
    writeAudio(dir / "in.wav", a, c.map);
    // Checked before rendering, so a libsndfile that stores another mask shows up as a broken
    // fixture and not as a renderer failure.
    ASSERT_EQ(channelMaskOf(dir / "in.wav"), c.mask) << "the fixture itself";
    // Asking for pcm24 changes the encoding from the input's float, so the output's header has to
    // be written anew and the mask carried over on purpose.
    const RunResult r =
        render({"--plugin", FAKE_GOOD, "--format", "pcm24", "in.wav", "out.wav"}, dir);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, c.says)) << r.out;
    EXPECT_EQ(channelMaskOf(dir / "out.wav"), c.mask);
  }
}

// ---- output: dither, standard streams, plots --------------------------------

TEST(RenderOutput, TpdfDitherIsRepeatableAndWithinOneStep) {
  TempDir dir;
  Audio a = sine(48000, 1.0, 0.01);
  writeAudio(dir / "in.wav", a);
  // The list ends with the input file, so options go in at the front and the output name is added
  // last.
  const auto base = std::vector<std::string>{"--plugin", FAKE_GOOD, "--gain-db", "0",
                                             "--format", "pcm16",   "in.wav"};
  auto with = [&](std::vector<std::string> extra, const std::string& out) {
    std::vector<std::string> args = base;
    args.insert(args.begin(), extra.begin(), extra.end());
    args.push_back(out);
    const RunResult r = render(args, dir);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
  };
  with({"--dither", "tpdf"}, "d1.wav");
  with({"--dither", "tpdf"}, "d2.wav");
  with({}, "plain.wav");
  EXPECT_EQ(readFile(dir / "d1.wav"), readFile(dir / "d2.wav")) << "seeded";
  // Guards against a --dither option that is accepted and then ignored.
  EXPECT_NE(readFile(dir / "d1.wav"), readFile(dir / "plain.wav"));
  const Audio d = readAudio(dir / "d1.wav");
  double sum = 0.0;
  for (std::size_t i = 0; i < a.frames(); ++i) {
    // Scaled by 32768 the error counts in 16-bit steps: an error of 1/32768 becomes 1.0.
    const double err = static_cast<double>(d.channels[0][i] - a.channels[0][i]) * 32768.0;
    ASSERT_LE(std::abs(err), 1.5) << i;  // one step of dither, half a step of rounding
    sum += err;
  }
  // Triangular dither with rounding has a spread of about half a step. Averaged over 48000 samples
  // that shrinks to roughly 0.002, so 0.05 is far above chance but would expose a constant offset,
  // such as truncation's half step.
  EXPECT_NEAR(sum / static_cast<double>(a.frames()), 0.0, 0.05) << "no offset";
}

TEST(RenderOutput, StandardInputAndOutput) {
  TempDir dir;
  Audio a = makeSignal(2, 48000, 24000, 0.5f);
  a.format = WAV | P16;
  writeAudio(dir / "in.wav", a);
  // Reached as "./-" in one case below, where the name must mean this file and not standard input.
  writeAudio(dir / "-", a);  // a real file of that name
  const std::string exe = QORV_RENDER_EXE, p = FAKE_GOOD, ffmpeg = findProgram("ffmpeg");
  ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is needed (scripts/deps.sh installs it)";
  // An ordinary file-to-file render is the reference; the streamed cases must produce the same
  // samples.
  ASSERT_EQ(render({"--plugin", p, "in.wav", "ref.wav"}, dir).exitCode, 0);
  const Audio ref = readAudio(dir / "ref.wav");
  // exitCode is the whole script's. Where the renderer is refused, its own status is echoed to
  // standard error and compared with refusal, since the echo or the last pipe stage ends with 0.
  struct Case {
    std::string script;
    int exitCode;
    std::string says;     // in the report or a message
    std::string written;  // the file that holds the output; empty: refused
    int refusal = 2;      // the renderer's exit status when refused
  };
  // The cases cover input from a file and from a pipe, and output to a pipe, a truncated file and
  // an appended one. AU is accepted into a pipe; WAV, named or taken from the input, must be
  // refused there.
  const Case cases[] = {
      {exe + " --plugin " + p + " - out.wav < in.wav", 0, "- -> out.wav", "out.wav"},
      {"cat in.wav | " + exe + " --plugin " + p + " - out.wav", 0, "- -> out.wav", "out.wav"},
      {"(" + exe + " --plugin " + p + " --type au in.wav -; echo $? >&2) | cat > out.au", 0,
       "in.wav -> -", "out.au"},
      {exe + " --plugin " + p + " in.wav - > out.wav", 0, "in.wav -> -", "out.wav"},
      {exe + " --plugin " + p + " ./- out.wav", 0, "", "out.wav"},
      {"(" + exe + " --plugin " + p + " in.wav - >> in.wav; echo exit $? >&2)", 0,
       "is the input file in.wav itself", ""},
      {"(" + exe + " --plugin " + p + " in.wav -; echo exit $? >&2) | cat > out.wav", 0,
       "cannot be streamed to a pipe", ""},
      {"(" + exe + " --plugin " + p + " --type wav in.wav -; echo exit $? >&2) | cat > out.wav", 0,
       "cannot be streamed to a pipe", ""},
      // A stream's header cannot know its length; it promises nothing.
      {ffmpeg + " -nostdin -loglevel error -i in.wav -f wav - | " + exe + " --plugin " + p +
           " - out.wav",
       0, "- -> out.wav", "out.wav"},
      {"(" + exe + " --plugin " + p + " --type au in.wav - | " + exe + " --plugin " + p +
           " --plot p.png - out.wav; echo exit $? >&2)",
       0, "--plot needs the length", "", 1},
      // Appended, the header would be finished at the end of the file.
      {"(echo text > out.wav; " + exe + " --plugin " + p +
           " in.wav - >> out.wav; echo exit $? >&2)",
       0, "opened for appending", ""},
      {"(echo text > out.au; " + exe + " --plugin " + p +
           " --type au in.wav - >> out.au; echo exit $? >&2)",
       0, "opened for appending", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // An output left by the previous case could make a failed one look good. remove() just returns
    // false when there is no such file.
    std::filesystem::remove(dir / "out.wav");
    std::filesystem::remove(dir / "out.au");
    const RunResult r = shell(c.script, dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
    EXPECT_TRUE(contains(r.out + r.err, c.says)) << describe(r);
    EXPECT_FALSE(contains(r.err, "promises")) << r.err;
    if (c.written.empty()) {
      const std::string status = "exit " + std::to_string(c.refusal) + "\n";
      // Status 2 means wrong usage, so the pointer to --help must come directly before the status
      // line. The plot case fails later, while running, with status 1 and no such pointer.
      EXPECT_TRUE(contains(r.err, c.refusal == 2 ? "(see qorv-render --help)\n" + status : status))
          << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir / "p.png"));
      continue;
    }
    const Audio out = readAudio(dir / c.written);
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.frames(), a.frames());
    // Compared exactly, with no tolerance: the way in or out must not change a single sample.
    EXPECT_EQ(out.channels, ref.channels);
  }
}

TEST(RenderOutput, PlotsAsPngSvgOrPdf) {
  TempDir dir;
  Audio a = makeSignal(2, 48000, 9600, 0.5f);
  a.format = WAV | F32;
  writeAudio(dir / "in.wav", a);
  // The extension chooses the format, and the file's first bytes prove it. "p.PDF" makes sure the
  // case of the letters does not matter.
  const std::pair<const char*, std::string> kinds[] = {
      {"p.png", "\x89PNG"}, {"p.svg", "<?xml"}, {"p.PDF", "%PDF"}};
  for (const auto& [name, magic] : kinds) {
    SCOPED_TRACE(name);
    const RunResult r = render({"--plugin", FAKE_GOOD, "--plot", name, "in.wav", "o.wav"}, dir);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(readFile(dir / name).starts_with(magic));
  }
  // A title that is not UTF-8 (a Latin-1 name) draws like any other, not a
  // blank picture after it.
  writeAudio(dir / "caf\xE9.wav", a);
  ASSERT_EQ(
      render({"--plugin", FAKE_GOOD, "--plot", "latin.svg", "caf\xE9.wav", "o.wav"}, dir).exitCode,
      0);
  // The drawing's shapes, after the glyphs' definitions.
  auto paths = [&](const std::string& svg) {
    // Counts path elements after the definitions. Without a "</defs>" the search starts at npos,
    // finds nothing and gives 0, which the check for more than 10 below turns into a failure.
    const std::string text = readFile(dir / svg);
    std::size_t n = 0;
    for (auto at = text.find("<path", text.find("</defs>")); at != std::string::npos;
         at = text.find("<path", at + 1))
      ++n;
    return n;
  };
  // Makes the equality below mean something, as two empty drawings would also have equal counts.
  EXPECT_GT(paths("p.svg"), 10u);
  EXPECT_EQ(paths("latin.svg"), paths("p.svg"));
}

// ---- where the plug-in is found ---------------------------------------------

TEST(RenderPlugin, FoundWhereItIsInstalledOrTheSearchIsNamed) {
  // A Qorv installed on this machine would be found before LXVST_PATH.
  for (const char* installed : {"/usr/local/lib/vst/qorv.so", "/usr/lib/vst/qorv.so"})
    if (std::filesystem::exists(installed)) GTEST_SKIP() << installed << " is installed";
  TempDir dir;
  // The program alone in a folder of its own, with nothing beside it.
  std::filesystem::create_directories(dir.path() / "bin");
  std::filesystem::create_directories(dir.path() / "vst");
  std::filesystem::create_directories(dir.path() / "home");
  // A copy in its own folder keeps the search from finding a plug-in that lies next to the built
  // program.
  std::filesystem::copy_file(QORV_RENDER_EXE, dir / "bin/qorv-render");
  Audio a = makeSignal(1, 48000, 4800, 0.5f);
  a.format = WAV | F32;
  writeAudio(dir / "in.wav", a);
  // HOME points into the test's folder, so a plug-in in the user's own ~/.vst has no influence.
  // The trailing space lets the string stand directly before a command.
  const std::string env = "HOME=" + (dir / "home") + " ";
  // The first entry of LXVST_PATH does not exist, so the search has to pass over it and go on to
  // the second.
  RunResult r =
      shell(env + "LXVST_PATH=/nonexistent:" + (dir / "vst") + " bin/qorv-render --info", dir);
  EXPECT_EQ(r.exitCode, 1);
  // With nothing to find, the message must name the places tried: beside the program, in lib/vst
  // next to its bin folder, the system's folder, ~/.vst and LXVST_PATH. It must also mention
  // --plugin as the way out.
  for (const std::string& place :
       {dir / "bin/qorv.so", dir / "lib/vst/qorv.so", std::string("/usr/lib/vst/qorv.so"),
        dir / "home/.vst/qorv.so", dir / "vst/qorv.so", std::string("--plugin")})
    EXPECT_TRUE(contains(r.err, place)) << place << " in " << r.err;
  // The list of places has to fit on one line, so exactly one newline is expected.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

  std::filesystem::copy_file(FAKE_GOOD, dir / "vst/qorv.so");
  r = shell(env + "LXVST_PATH=/nonexistent:" + (dir / "vst") + " bin/qorv-render --info", dir);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_TRUE(contains(r.out, "Plug-in:        " + (dir / "vst/qorv.so"))) << r.out;
  std::filesystem::create_directories(dir.path() / "home/.vst");
  std::filesystem::copy_file(FAKE_MAIN_ONLY, dir / "home/.vst/qorv.so");
  // ~/.vst comes before LXVST_PATH.
  r = shell(env + "LXVST_PATH=" + (dir / "vst") + " bin/qorv-render --json r.json in.wav out.wav",
            dir);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_TRUE(contains(r.out, "in.wav -> out.wav")) << r.out;
  EXPECT_EQ(parseJson(readFile(dir / "r.json"))["settings"]["plugin"]["path"].string,
            dir / "home/.vst/qorv.so");
}

}  // namespace
}  // namespace qorv::render::test
