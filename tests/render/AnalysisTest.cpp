// The numbers and pictures a render reports: envelope columns, loudness and
// peaks per channel and overall, and the temporary file that becomes the output.
#include <ebur128.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "Meter.h"
#include "Paths.h"
#include "Plot.h"
#include "Support.h"
#include "Trace.h"
#include "TruePeak.h"
#include "Utf8.h"

namespace qorv::render {
namespace {

// Feeds the signal in chunks and compares each column with a frame-by-frame reference, so a chunk
// border inside a column must not change the result.
TEST(Envelope, EveryColumnHoldsTheExtremesOfItsFrames) {
  struct Case {
    std::int64_t frames;
    int columns, chunk;
  };
  // 10 frames in 4 columns do not divide evenly: the columns get 3, 2, 3 and 2 frames. With 5
  // frames in 8 columns the frames land in 0, 1, 3, 4 and 6, so columns 2, 5 and 7 stay empty and
  // must keep +infinity as low and -infinity as high.
  const Case cases[] = {{10, 4, 3}, {1000, 7, 64}, {5, 8, 1}, {12345, 1000, 512}, {1, 1, 1}};
  std::minstd_rand rng(3);
  std::uniform_real_distribution<float> u(-1.5f, 1.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.columns << " columns");
    std::vector<float> x(static_cast<std::size_t>(c.frames));
    for (float& v : x) v = u(rng);
    Envelope env(1, c.columns, c.frames);
    // The last chunk is cut to what is left: 10 frames in chunks of 3 arrive as 3, 3, 3 and 1.
    for (std::int64_t pos = 0; pos < c.frames; pos += c.chunk)
      env.add(0, pos, x.data() + pos, std::min<std::int64_t>(c.chunk, c.frames - pos));
    // The slow way: each frame into column floor(frame * columns / frames).
    std::vector<float> lo(static_cast<std::size_t>(c.columns), INFINITY),
        hi(static_cast<std::size_t>(c.columns), -INFINITY);
    for (std::int64_t f = 0; f < c.frames; ++f) {
      // Multiplying before the integer division matters: frame 7 of 10 in 4 columns is 28 / 10 =
      // 2, while 7 / 10 first would put every frame into column 0.
      const auto col = static_cast<std::size_t>(f * c.columns / c.frames);
      lo[col] = std::min(lo[col], x[static_cast<std::size_t>(f)]);
      hi[col] = std::max(hi[col], x[static_cast<std::size_t>(f)]);
    }
    for (int col = 0; col < c.columns; ++col) {
      EXPECT_EQ(env.lo(0, col), lo[static_cast<std::size_t>(col)]) << col;
      EXPECT_EQ(env.hi(0, col), hi[static_cast<std::size_t>(col)]) << col;
    }
  }
}

TEST(Meter, SineLoudnessAndPeaksFollowTheLayout) {
  // A 1 kHz sine of amplitude A on one channel reads 20 log10(A) - 3.01 LUFS.
  struct Case {
    int channels;
    std::vector<int> live;  // channels carrying the sine
    double overall;         // NaN: -inf expected
  };
  const Case cases[] = {
      {1, {0}, -23.01}, {2, {0, 1}, -20.0},
      {6, {0}, -23.01}, {6, {4}, -23.01 + 1.5},  // a surround channel weighs +1.5 dB
      {6, {3}, NAN},                             // Lfe alone: no programme loudness
  };
  constexpr int kRate = 48000;
  constexpr float kAmplitude = 0.1f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels");
    Meter meter(layoutFor(c.channels), kRate);
    const std::size_t frames = 3 * kRate, nch = static_cast<std::size_t>(c.channels);
    std::vector<std::vector<float>> planar(nch, std::vector<float>(frames, 0.0f));
    for (int ch : c.live)
      for (std::size_t i = 0; i < frames; ++i)
        planar[static_cast<std::size_t>(ch)][i] =
            kAmplitude *
            static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / kRate));
    std::vector<float> interleaved(frames * nch);
    for (std::size_t i = 0; i < frames; ++i)
      for (std::size_t ch = 0; ch < nch; ++ch) interleaved[i * nch + ch] = planar[ch][i];
    meter.addChannels(interleaved.data(), frames);
    const Levels l = meter.levels();
    if (std::isnan(c.overall))
      EXPECT_TRUE(std::isinf(l.overallLoudness) && l.overallLoudness < 0) << l.overallLoudness;
    else
      EXPECT_NEAR(l.overallLoudness, c.overall, 0.1);  // the histogram has 0.1 LU bins
    EXPECT_NEAR(l.overallPeak, static_cast<double>(kAmplitude), 1e-6);
    for (std::size_t ch = 0; ch < nch; ++ch) {
      const bool live = std::find(c.live.begin(), c.live.end(), ch) != c.live.end();
      SCOPED_TRACE(ch);
      EXPECT_NEAR(l.peak[ch], live ? static_cast<double>(kAmplitude) : 0.0, 1e-6);
      if (live)
        EXPECT_NEAR(l.loudness[ch], -23.01, 0.1);
      else
        EXPECT_TRUE(std::isinf(l.loudness[ch]));
    }
  }
}

TEST(Meter, RangeMomentaryAndShortTermOfKnownSignals) {
  // 1 kHz sines, mono: 10 s at -20 LUFS and 10 s at -30, twice over.
  constexpr int kRate = 48000;
  const double loud = std::pow(10.0, (-20.0 + 3.01) / 20.0), quiet = loud / std::sqrt(10.0);
  Meter meter(layoutFor(1), kRate);
  std::vector<float> block(kRate);
  std::size_t t = 0;
  for (int second = 0; second < 40; ++second) {
    const double a = (second / 10) % 2 == 0 ? loud : quiet;
    for (float& x : block)
      x = static_cast<float>(a * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(t++) / kRate));
    meter.addChannels(block.data(), block.size());
  }
  const Levels l = meter.levels();
  EXPECT_NEAR(l.loudnessRange, 10.0, 0.3);
  EXPECT_NEAR(l.maxMomentary, -20.0, 0.05);
  EXPECT_NEAR(l.maxShortTerm, -20.0, 0.05);
  EXPECT_NEAR(l.overallTruePeak, loud, 1e-3);
  EXPECT_FALSE(l.tooShort);

  Meter brief(layoutFor(1), kRate);
  brief.addChannels(block.data(), kRate / 4);  // shorter than one 400 ms window
  EXPECT_TRUE(brief.levels().tooShort);
  EXPECT_TRUE(std::isnan(brief.levels().overallLoudness));
}

// 5.1 programme whose level moves over 8 s (loud, quiet, near the absolute
// gate, silence), every channel with its own tone and the LFE its own.
std::vector<float> movingProgramme(int rate, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> x(frames * 6);
  std::minstd_rand rng(11);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const int part = static_cast<int>(t) % 4;
    const double level = part == 0 ? 0.5 : part == 1 ? 0.05 : part == 2 ? 4e-4 : 0.0;
    for (std::size_t ch = 0; ch < 6; ++ch) {
      const double f = 110.0 * static_cast<double>(ch + 1) + 37.0;
      x[i * 6 + ch] = static_cast<float>(
          level * (0.7 * std::sin(2.0 * M_PI * f * t) + 0.3 * noise(rng)) / (ch == 3 ? 2 : 1));
    }
  }
  return x;
}

// The programme's integrated loudness formed from the channels' 100 ms
// energies and gated here is libebur128's own for the programme (its
// weights, its blocks), and the figures asked for at a gain are those of
// the frames times that gain, measured: a trim that takes the near-silent
// stretch under the absolute gate leaves it out as measuring would.
TEST(Meter, ProgrammeFromItsChannelsAndAtAGainAsMeasured) {
  constexpr int kRate = 48000;
  const std::vector<float> x = movingProgramme(kRate, 16.0);
  const std::size_t frames = x.size() / 6;
  const Layout layout = layoutFor(6);
  Meter meter(layout, kRate);
  {
    MeterPipeline pipeline(nullptr, &meter, 6);
    pipeline.add(nullptr, x.data(), frames);
    pipeline.finish();
  }
  ebur128_state* reference = ebur128_init(6, kRate, EBUR128_MODE_I);
  ASSERT_NE(reference, nullptr);
  const int map[] = {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                     EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
  for (unsigned ch = 0; ch < 6; ++ch) ebur128_set_channel(reference, ch, map[ch]);
  ebur128_add_frames_float(reference, x.data(), frames);
  double expected = 0.0;
  ASSERT_EQ(ebur128_loudness_global(reference, &expected), EBUR128_SUCCESS);
  ebur128_destroy(&reference);
  EXPECT_NEAR(meter.levels().overallLoudness, expected, 1e-6);

  // Trims that move the -70 LUFS stretch across the gate, and none.
  for (const double gainDb : {0.0, -0.37, -6.0, -20.0}) {
    SCOPED_TRACE(gainDb);
    const double gain = std::pow(10.0, gainDb / 20.0);
    std::vector<float> trimmed = x;
    for (float& v : trimmed) v *= static_cast<float>(gain);
    Meter measured(layout, kRate);
    {
      MeterPipeline pipeline(nullptr, &measured, 6);
      pipeline.add(nullptr, trimmed.data(), frames);
      pipeline.finish();
    }
    const Levels a = meter.levels(static_cast<double>(static_cast<float>(gain)));
    const Levels b = measured.levels();
    EXPECT_NEAR(a.overallLoudness, b.overallLoudness, 1e-4);
    EXPECT_NEAR(a.maxMomentary, b.maxMomentary, 1e-4);
    EXPECT_NEAR(a.maxShortTerm, b.maxShortTerm, 1e-4);
    EXPECT_NEAR(a.loudnessRange, b.loudnessRange, 0.011);  // its 0.01 LU bins
    EXPECT_EQ(a.overallPeak, b.overallPeak);
    EXPECT_NEAR(a.overallTruePeak, b.overallTruePeak, 1e-6);
    for (std::size_t ch = 0; ch < 6; ++ch) {
      EXPECT_NEAR(a.loudness[ch], b.loudness[ch], 1e-4) << ch;
      EXPECT_EQ(a.peak[ch], b.peak[ch]) << ch;
    }
  }
}

// The plot's true peak per column comes from the meter's own measure: each
// click in the column that holds it, whatever the column's width and however
// the frames arrive, the last frames included, and the largest column the
// file's figure. With a floor (the plot's limit), clicks under it may read
// lower, never higher, and the rest as without it.
TEST(Meter, PlotTraceHoldsEachClickInItsOwnColumn) {
  struct Case {
    std::int64_t frames;
    int columns;
    std::size_t chunk;  // frames given to the pipeline at a time
    double floor;
  };
  const Case cases[] = {{48000, 100, 777, 0.0},   {48000, 100, 48000, 0.0}, {4800, 1000, 100, 0.0},
                        {20000, 7, 1, 0.0},       {48000, 100, 777, 0.6},   {4800, 1000, 100, 0.75},
                        {48000, 100, 48000, 0.95}};
  constexpr int kRate = 48000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames in " << c.columns << " columns, "
                                    << c.chunk << " at a time, floor " << c.floor);
    const Columns columns(c.columns, c.frames);
    // Per channel: clicks at a column's first and last frame and at the file's end.
    struct Click {
      std::size_t ch;
      std::int64_t at;
      float height;
    };
    const std::vector<Click> clicks = {
        {0, columns.end(c.columns / 4), 0.9f},
        {0, columns.end(c.columns / 2) - 1, 0.5f},
        {1, columns.end(c.columns / 4) - 1, 0.7f},
        {1, c.frames - 3, 0.8f},
    };
    std::vector<float> x(static_cast<std::size_t>(c.frames) * 2, 0.0f);
    for (const Click& k : clicks) x[static_cast<std::size_t>(k.at) * 2 + k.ch] = k.height;
    Meter meter(layoutFor(2), kRate);
    TruePeakTrace trace(2, columns);
    meter.traceTruePeak(&trace, c.floor);
    {
      MeterPipeline pipeline(nullptr, &meter, 2);
      for (std::size_t at = 0; at < static_cast<std::size_t>(c.frames); at += c.chunk) {
        const std::size_t n = std::min(c.chunk, static_cast<std::size_t>(c.frames) - at);
        pipeline.add(nullptr, x.data() + at * 2, n);
      }
      pipeline.finish();
    }
    const Levels l = meter.levels();
    for (const Click& k : clicks) {
      SCOPED_TRACE(testing::Message()
                   << "click of " << k.height << " at " << k.at << ", channel " << k.ch);
      TruePeak alone;
      const std::vector<float> one = {k.height};
      alone.add(one.data(), one.size());
      const int col = columns.of(k.at);
      if (alone.peak() >= c.floor)
        EXPECT_NEAR(trace.at(static_cast<int>(k.ch), col), alone.peak(), 1e-6);
      else
        EXPECT_LE(trace.at(static_cast<int>(k.ch), col), alone.peak() + 1e-6);
    }
    for (std::size_t ch = 0; ch < 2; ++ch) {
      double largest = 0.0;
      for (int col = 0; col < c.columns; ++col)
        largest = std::max(largest, trace.at(static_cast<int>(ch), col));
      EXPECT_EQ(largest, l.truePeak[ch]) << ch;
    }
  }
}

TEST(Utf8, BytesThatBreakItBecomeReplacementCharacters) {
  // U+FFFD in UTF-8. The cases expect one for each offending byte, not one for each broken
  // sequence.
  const std::string r = "\xEF\xBF\xBD";
  // The entry with a NUL gives its length of 8 explicitly, since a string built from the bare
  // literal would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain.wav", "plain.wav"},
      {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xB5"},
      {"caf\xE9.wav", "caf" + r + ".wav"},                           // Latin-1
      {"cut \xE2\x86", "cut " + r + r},                              // a sequence cut short
      {"\xC0\xAF", r + r},                                           // an overlong '/'
      {"\xED\xA0\x80", r + r + r},                                   // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},                           // beyond U+10FFFF
      {"\x80\xBF", r + r},                                           // continuations alone
      {std::string("nul\0tab\t", 8), std::string("nul\0tab\t", 8)},  // bytes below 0x80 stay
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(validUtf8(in), out) << testing::PrintToString(in);
}

TEST(TempFile, BecomesTheTargetOnlyWhenCommitted) {
  test::TempDir dir;
  const std::string target = dir / "out.wav";
  std::string error;
  {
    // The inner scope ends without a commit, so the destructor has to remove the file.
    TempFile t(target);
    const int fd = t.create(error);
    ASSERT_GE(fd, 0) << error;
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    // The temporary file lies beside its target, where a rename stays within one file system.
    EXPECT_EQ(std::filesystem::path(t.path()).parent_path(), dir.path());
    EXPECT_EQ(test::snapshot(dir.path()).size(), 1u);
  }
  EXPECT_TRUE(test::snapshot(dir.path()).empty()) << "dropped without a commit";

  captureUmask();
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  TempFile t(target);
  const int fd = t.create(error);
  ASSERT_GE(fd, 0) << error;
  ASSERT_EQ(::write(fd, "y", 1), 1);
  ::close(fd);
  ASSERT_TRUE(t.commit(error)) << error;
  // The snapshot maps names to contents: the temporary name is gone and the target holds the new
  // byte.
  EXPECT_EQ(test::snapshot(dir.path()), (std::map<std::string, std::string>{{"out.wav", "y"}}));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The result has the permissions of an ordinarily created file: with a mask of 022 that is 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(Paths, NamesAndSameFile) {
  EXPECT_EQ(dirName("a/b/c.wav"), "a/b");
  EXPECT_EQ(dirName("c.wav"), ".");
  EXPECT_EQ(dirName("/c.wav"), "/");
  EXPECT_EQ(baseName("a/b/c.wav"), "c.wav");
  test::TempDir dir;
  // The folder has to exist for sub/../a.wav to resolve at all.
  std::filesystem::create_directory(dir.path() / "sub");
  { std::ofstream(dir / "a.wav") << "a"; }
  std::filesystem::create_symlink(dir / "a.wav", dir / "link.wav");
  EXPECT_TRUE(sameFile(dir / "a.wav", dir / "sub/../a.wav"));
  EXPECT_TRUE(sameFile(dir / "a.wav", dir / "link.wav"));
  // A missing file counts as a different one, not as an error.
  EXPECT_FALSE(sameFile(dir / "a.wav", dir / "missing.wav"));
  EXPECT_FALSE(sameFile(dir / "a.wav", dir / "sub"));
  // Finds the test program itself, so this depends on the program's file name.
  EXPECT_TRUE(std::filesystem::exists(executableDir() + "/render_unit_tests"));
}

TEST(TempFile, ItsNameFitsTheFolderHoweverLongTheTargets) {
  test::TempDir dir;
  // 251 letters and the extension make 255 bytes, the usual limit for one name, so a temporary
  // name made by adding to the target's would not fit.
  const std::string target = dir / (std::string(251, 'x') + ".wav");
  TempFile t(target);
  std::string error;
  const int fd = t.create(error);
  ASSERT_GE(fd, 0) << error;
  ::close(fd);
  EXPECT_LE(std::filesystem::path(t.path()).filename().string().size(), 255u);
  EXPECT_TRUE(t.commit(error)) << error;
  EXPECT_TRUE(std::filesystem::exists(target));
}

TEST(Paths, OutputsThatMayNotBeReplaced) {
  test::TempDir dir;
  { std::ofstream(dir / "plain.wav") << "x"; }
  { std::ofstream(dir / "locked.wav") << "x"; }
  ::chmod((dir / "locked.wav").c_str(), 0444);
  ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0644), 0);
  // An empty answer means the output may be written, whether it exists already or not.
  EXPECT_EQ(outputRefusal(dir / "plain.wav"), "");
  EXPECT_EQ(outputRefusal(dir / "new.wav"), "");
  EXPECT_NE(outputRefusal(dir / "locked.wav").find("read-only"), std::string::npos);
  EXPECT_NE(outputRefusal(dir / "fifo.wav").find("FIFO"), std::string::npos);
  EXPECT_NE(outputRefusal("/dev/null").find("device"), std::string::npos);
  EXPECT_NE(outputRefusal(dir.path().string()).find("folder"), std::string::npos);
}

}  // namespace
}  // namespace qorv::render
