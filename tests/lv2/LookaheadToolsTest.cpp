// Debian's lilv tools over Qorv Lookahead: lv2info describes it as hosts
// read it, and lv2apply (one frame per call, no latency compensation)
// renders a file to the core's output of the whole file in one block.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Description.h"
#include "Instance.h"
#include "Parameters.h"
#include "Support.h"

namespace qorv::render::test {
namespace {

constexpr char kUri[] = "urn:tellvane:qorv:lookahead";

// The expected lines are matched as plain text, including lv2info's padding after each label. Port
// 14 follows the 12 audio ports (0 to 11), Gain at 12 and Ceiling at 13.
TEST(Lv2InfoLookahead, DescribesItsPortsLatencyAndPreset) {
  // The started tool inherits this variable. It replaces any earlier value, so a copy installed
  // elsewhere on the machine is not picked up.
  setenv("LV2_PATH", QORV_LV2_DIR, 1);
  const RunResult info = run({LV2INFO_EXE, kUri}, ".");
  ASSERT_EQ(info.exitCode, 0) << info.err;
  for (const char* line :
       {"Name:              Qorv Lookahead", "Author:            Tellvane",
        "Has latency:       yes, reported by port 14", "http://lv2plug.in/ns/ext/state#interface",
        "Symbol:      gain", "Symbol:      ceiling", "Symbol:      latency", "Init"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  // No UI line: hosts show their generic controls.
  EXPECT_EQ(info.out.find("UI:"), std::string::npos) << info.out;
}

// Both settings are applied before the first frame and stay, as the values given on lv2apply's
// command line do. The input must have six channels.
Audio throughCore(const Audio& in, std::int32_t gainDb, std::int32_t ceiling) {
  qorv::Instance core(lookaheadDescription());
  const auto frames = static_cast<std::uint32_t>(in.frames());
  EXPECT_TRUE(core.prepare(static_cast<double>(in.sampleRate), frames));
  core.applyGainDb(gainDb);
  core.applyCeilingSetting(ceiling);
  core.activate(true);
  // The copy brings the format and the channel sizes; process then overwrites the samples.
  Audio out = in;
  const float* inputs[6];
  float* outputs[6];
  for (std::size_t ch = 0; ch < 6; ++ch) {
    inputs[ch] = in.channels[ch].data();
    outputs[ch] = out.channels[ch].data();
  }
  core.process(inputs, outputs, static_cast<std::int32_t>(frames));
  return out;
}

TEST(Lv2ApplyLookahead, EqualsTheCoreFedTheWholeFile) {
  TempDir dir;
  Audio input = makeSignal(6, 48000, 30000, 0.9f, 7);
  // Float samples survive the file without being rounded to integers, which the bit comparison
  // below needs.
  input.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  writeAudio(dir / "in.wav", input);
  setenv("LV2_PATH", QORV_LV2_DIR, 1);
  // The text goes to lv2apply and the numbers to the core. A ceiling of −3.0 is 30 tenths above
  // −6.0, and 0.1 is Off.
  const struct {
    const char* gain;
    const char* ceiling;
    std::int32_t db, setting;
  } cases[] = {
      {"0", "-1.0", 0, kCeilingDefault}, {"12", "-3.0", 12, 30}, {"24", "0.1", 24, kCeilingOff}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.gain) + " dB, ceiling " + c.ceiling);
    // Named by the gain alone, so each case needs a gain of its own.
    const std::string out = dir / (std::string("out-") + c.gain + ".wav");
    const RunResult r = run({LV2APPLY_EXE, "-i", dir / "in.wav", "-o", out, "-c", "gain", c.gain,
                             "-c", "ceiling", c.ceiling, kUri},
                            dir.path().string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The reference is fed from the file too, so both sides start from the same stored samples.
    const Audio got = readAudio(out),
                expected = throughCore(readAudio(dir / "in.wav"), c.db, c.setting);
    ASSERT_EQ(got.channels.size(), 6u);
    // Equal lengths, so the silence at the start stays in the file and the end of the signal is
    // cut off by as much.
    ASSERT_EQ(got.frames(), input.frames());
    for (std::size_t ch = 0; ch < 6; ++ch)
      EXPECT_EQ(std::memcmp(got.channels[ch].data(), expected.channels[ch].data(),
                            got.frames() * sizeof(float)),
                0)
          << "channel " << ch;
  }
}

}  // namespace
}  // namespace qorv::render::test
