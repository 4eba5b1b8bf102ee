// NaN and infinite input samples: the file is refused with the count and the
// first position, or with --repair they become 0.0; no output ever holds one.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "RunRenderer.h"
#include "Support.h"

namespace qorv::render::test {
namespace {

// Plants NaN and infinite samples in a 5.1 signal and checks both answers of the renderer. Without
// --repair a file or a pipe is refused with the count and first position, and no output stays
// behind; with it the samples become 0.0 and the report and JSON say so. The table kCases feeds
// both tests through withBad, so a new row is tried each way. A last test checks that a finite
// file reports none.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The channel counts from 0 here, while the messages and the JSON count from 1.
struct Bad {
  int channel;
  std::size_t frame;
  float value;
};

struct Case {
  const char* name;
  // The tests read bad[0] as the expected first position, so a row out of frame order would ask
  // for the wrong one. First means the earliest frame, not the lowest channel.
  std::vector<Bad> bad;  // the first (in frame order) comes first
  const char* channel;   // as the message names the first
  // The frame divided by 48000 and cut, not rounded, to milliseconds: frame 119999 is 2.49998 s
  // and is told as 0:00:02.499.
  const char* time;
};

// 5.1 at 48 kHz, 2.5 s: the positions fall in different channels and blocks.
const Case kCases[] = {
    {"a NaN in L", {{0, 10, kNaN}}, "channel 1 (L)", "0:00:00.000"},
    {"+inf in LFE", {{3, 70000, kInf}}, "channel 4 (LFE)", "0:00:01.458"},
    {"-inf in Rs", {{5, 119999, -kInf}}, "channel 6 (Rs)", "0:00:02.499"},
    {"several kinds and channels",
     {{2, 48000, -kInf}, {1, 48000 + 8192, kNaN}, {5, 100000, kInf}, {0, 100001, kNaN}},
     "channel 3 (C)",
     "0:00:01.000"},
};

Audio withBad(const Case& c) {
  Audio a = makeSignal(6, 48000, 120000, 0.5f);
  // A float format, because integer samples cannot hold NaN or infinity.
  a.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  for (const Bad& b : c.bad) a.channels[static_cast<std::size_t>(b.channel)][b.frame] = b.value;
  return a;
}

void expectFinite(const Audio& out) {
  // Counted over all channels, so a bad output gives one failure with a total instead of one per
  // sample.
  std::size_t bad = 0;
  for (const auto& ch : out.channels)
    for (float x : ch) bad += std::isfinite(x) ? 0 : 1;
  EXPECT_EQ(bad, 0u);
}

TEST(RenderNonFinite, RefusedWithTheCountAndTheFirstPosition) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeAudio(dir / "in.wav", withBad(c));
    // The comma is part of the text searched for, so the singular cannot match inside the plural.
    const std::string count =
        std::to_string(c.bad.size()) +
        (c.bad.size() == 1 ? " NaN or infinite sample," : " NaN or infinite samples,");
    const std::string where = std::string("the first in ") + c.channel + " at " + c.time +
                              " (frame " + std::to_string(c.bad[0].frame) + ")";
    // Looked at before rendering, and met while rendering a stream that could not be.
    const RunResult fromFile = render({"--plugin", FAKE_GOOD, "in.wav", "out.wav"}, dir);
    // A pipe cannot be read twice, so here the bad sample turns up once rendering has begun; the
    // message must still be the same and the begun output must go.
    const RunResult fromPipe = run({"/bin/sh", "-c",
                                    std::string("cat in.wav | '") + QORV_RENDER_EXE +
                                        "' --plugin '" + FAKE_GOOD + "' - piped.wav"},
                                   dir.path().string());
    for (const RunResult* r : {&fromFile, &fromPipe}) {
      EXPECT_EQ(r->exitCode, 1) << describe(*r);
      EXPECT_TRUE(contains(r->err, count)) << r->err;
      EXPECT_TRUE(contains(r->err, where)) << r->err;
      EXPECT_TRUE(contains(r->err, "--repair")) << r->err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "piped.wav"));
    // Also catches a temporary file under some other name, which the two checks above would miss.
    EXPECT_EQ(snapshot(dir.path()).size(), 1u) << "only the input is left";
  }
}

TEST(RenderNonFinite, RepairedToZeroAndReported) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Audio in = withBad(c);
    writeAudio(dir / "in.wav", in);
    const RunResult r =
        render({"--plugin", FAKE_GOOD, "--repair", "--json", "r.json", "in.wav", "out.wav"}, dir);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "replaced with 0.0 (--repair)")) << r.out;
    EXPECT_TRUE(contains(r.out, std::string("the first in ") + c.channel + " at " + c.time))
        << r.out;
    const Audio out = readAudio(dir / "out.wav");
    // Bad samples are replaced, not dropped, so the length stays. Asserted first because the loop
    // below indexes by frame.
    ASSERT_EQ(out.frames(), in.frames());
    expectFinite(out);
    // The repaired samples are silence going in: the fake's output there is 0.
    for (const Bad& b : c.bad)
      EXPECT_EQ(out.channels[static_cast<std::size_t>(b.channel)][b.frame], 0.0f);
    const Json doc = parseJson(readFile(dir / "r.json"));
    EXPECT_TRUE(doc["settings"]["repair"].boolean);
    const Json& n = doc["files"].array.at(0)["non_finite_input"];
    EXPECT_EQ(n["count"].number, static_cast<double>(c.bad.size()));
    // One-based, as in the messages, while the frame below stays zero-based.
    EXPECT_EQ(n["first"]["channel"].number, c.bad[0].channel + 1);
    EXPECT_EQ(n["first"]["frame"].number, static_cast<double>(c.bad[0].frame));
    EXPECT_EQ(n["first"]["time"].string, c.time);
    // The plug-in's output is counted separately from its input and must be finite after the
    // repair.
    EXPECT_EQ(doc["files"].array.at(0)["non_finite_output"].number, 0);
  }
}

TEST(RenderNonFinite, AFiniteFileReportsNone) {
  TempDir dir;
  Audio a = makeSignal(2, 48000, 24000, 0.5f);
  a.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  writeAudio(dir / "in.wav", a);
  // The JSON goes to standard output, so the readable messages are searched for in standard error.
  const RunResult r = render({"--plugin", FAKE_GOOD, "--json", "-", "in.wav", "out.wav"}, dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const Json doc = parseJson(r.out);
  const Json& n = doc["files"].array.at(0)["non_finite_input"];
  EXPECT_EQ(n["count"].number, 0);
  // With a count of 0 there is no first position, and the field is null instead of an object with
  // zeros, which would read as a real place.
  EXPECT_EQ(n["first"].type, Json::Type::Null);
  EXPECT_FALSE(contains(r.err, "NaN")) << r.err;
}

}  // namespace
}  // namespace qorv::render::test
