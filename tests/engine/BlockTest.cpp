// Whole blocks as a host hands them to the plug-in: SurroundPlugin's
// processReplacing over every negotiated channel with the carried state.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Support.h"
#include "SurroundPlugin.h"

namespace {

using qorv::test::bits;

qorv::vst2::intptr host(qorv::vst2::AEffect*, qorv::vst2::int32 opcode, qorv::vst2::int32,
                        qorv::vst2::intptr, void*, float) {
  return opcode == qorv::vst2::audioMasterVersion ? 2400 : 0;
}

// Lies outside the -1 to 1 that outputs are clipped to, so a written sample cannot pass for an
// untouched one.
constexpr float kUntouched = 123.0f;

// Six channel buffers in and out, and the plug-in they go through.
class Block : public ::testing::Test {
 protected:
  // Each call builds a new plug-in and so drops the gain carried from earlier blocks; a test may
  // call it again for that.
  void SetUp() override { effect = std::make_unique<qorv::vst2::SurroundPlugin>(host); }

  void setGain(float gain) { effect->setParameter(qorv::vst2::kGainParam, gain); }

  // Fills channel ch with samples, every output with kUntouched.
  void load(std::size_t ch, const std::vector<float>& samples) {
    in[ch] = samples;
    // All six outputs are resized to this channel's length, so the channels of one block should be
    // loaded with equal lengths.
    for (auto& o : out) o.assign(samples.size(), kUntouched);
  }

  void process(qorv::vst2::int32 frames) {
    float* inputs[6];
    float* outputs[6];
    for (std::size_t ch = 0; ch < 6; ++ch) {
      // A negative count is taken as zero before the cast, which would otherwise turn it into a
      // huge size. Channels that were not loaded are filled up with silence.
      if (in[ch].size() < static_cast<std::size_t>(frames > 0 ? frames : 0))
        in[ch].resize(static_cast<std::size_t>(frames), 0.0f);
      if (out[ch].size() < in[ch].size()) out[ch].resize(in[ch].size(), kUntouched);
      inputs[ch] = in[ch].data();
      outputs[ch] = out[ch].data();
    }
    effect->processReplacing(inputs, outputs, frames);
  }

  std::unique_ptr<qorv::vst2::SurroundPlugin> effect;
  std::array<std::vector<float>, 6> in, out;
};

// The same seed repeats the same samples. Callers pass round * 6 + ch, which gives each channel of
// each round its own noise.
std::vector<float> noise(std::size_t n, float amplitude, std::size_t seed) {
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  std::uniform_real_distribution<float> u(-amplitude, amplitude);
  std::vector<float> v(n);
  for (float& x : v) x = u(rng);
  return v;
}

TEST_F(Block, SilenceStaysSilentAndLeavesTheStartingState) {
  setGain(1.0f);
  for (int round = 0; round < 2; ++round) {
    // Odd channels get negative zero, yet the comparison by bits below demands positive zero from
    // all of them.
    for (std::size_t ch = 0; ch < 6; ++ch) load(ch, std::vector<float>(64, ch % 2 ? -0.0f : 0.0f));
    process(64);
    for (std::size_t ch = 0; ch < 6; ++ch)
      for (float y : out[ch]) ASSERT_EQ(bits(y), bits(0.0f));
  }
  // Digital silence leaves gain 1.0: a one-sample block then passes clipped.
  load(0, {0.7f});
  process(1);
  EXPECT_EQ(bits(out[0][0]), bits(qorv::engine::clip(0.7f, -1.0f, 1.0f)));
}

TEST_F(Block, GainZeroGivesTheClippedInput) {
  setGain(0.0f);
  for (unsigned round = 0; round < 4; ++round) {
    // An amplitude of 2.5 drives many samples beyond full scale, so the clipping is exercised
    // along with the unit gain.
    for (std::size_t ch = 0; ch < 6; ++ch) load(ch, noise(500, 2.5f, round * 6 + ch));
    process(500);
    for (std::size_t ch = 0; ch < 6; ++ch)
      for (std::size_t i = 0; i < 500; ++i)
        ASSERT_EQ(bits(out[ch][i]), bits(qorv::engine::clip(in[ch][i], -1.0f, 1.0f)))
            << ch << " " << i;
  }
}

TEST_F(Block, GainSetsTheTargetGainInWholeDecibels) {
  // The parameter spans 0 to 24 dB and is rounded to whole decibels: 0.49 gives 11.76 and 0.52
  // gives 12.48, both 12 dB (3.981), while 0.53 gives 12.72 and so 13 dB (4.467).
  struct Case {
    float gain;
    std::uint32_t TargetGain;
  };
  // A quiet segment after a one-sample head receives TargetGain itself.
  const Case cases[] = {{0.0f, 0x3f800000u},  {0.5f, 0x407ec9e1u},  {1.0f, 0x417d953au},
                        {0.49f, 0x407ec9e1u}, {0.52f, 0x407ec9e1u}, {0.53f, 0x408ef052u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    // A fresh plug-in for each case, so that no gain carried from the case before enters the ramp.
    SetUp();
    setGain(c.gain);
    // The sign change ends the head after one sample. Even at 24 dB, 0.01 reaches only about
    // 0.158, so no peak holds the gain below the target.
    for (std::size_t ch = 0; ch < 6; ++ch) load(ch, {-0.01f, 0.01f});
    process(2);
    const float expected =
        qorv::engine::clip(0.01f, -1.0f, 1.0f) * std::bit_cast<float>(c.TargetGain);
    for (std::size_t ch = 0; ch < 6; ++ch) EXPECT_EQ(bits(out[ch][1]), bits(expected));
  }
}

// A block of one sample is all head and starts from gain 1.0, so even the full 24 dB setting does
// not show, and no block may leave a gain behind for the next.
TEST_F(Block, OneSampleBlocksPassClipped) {
  setGain(1.0f);
  const std::vector<float> samples = noise(300, 2.0f, 7);
  for (float x : samples) {
    for (std::size_t ch = 0; ch < 6; ++ch) load(ch, {x});
    process(1);
    for (std::size_t ch = 0; ch < 6; ++ch)
      ASSERT_EQ(bits(out[ch][0]), bits(qorv::engine::clip(x, -1.0f, 1.0f))) << x;
  }
}

TEST_F(Block, OneSampleBlockFoldsTheCarriedGainBack) {
  float lastSegmentGain = 3.0f, lastOutputSample = 0.2f;
  float y = 0.0f;
  const float x = 0.5f;
  // Calls the engine directly to choose the carried state. At the carried gain 0.5 would become
  // 1.5; the result must instead land on full scale within about one float step, and the gain
  // returns to 1.0 for the next block.
  qorv::engine::processChannel(&x, &y, 1, qorv::test::halfGain(), lastSegmentGain,
                               lastOutputSample);
  EXPECT_NEAR(y, 1.0f, 1.2e-7f);
  EXPECT_EQ(bits(lastSegmentGain), bits(1.0f));
  EXPECT_EQ(bits(lastOutputSample), bits(y));
}

TEST_F(Block, ConstantInputRisesAlongTheHeadRampInEveryBlock) {
  setGain(0.5f);
  // Without a sign change the whole block is head. It starts at 0.5 with gain 1.0 and climbs
  // towards full scale, as the 12 dB target would give 1.99. The first round's channel 0 is the
  // reference for all channels and later rounds.
  std::vector<float> first;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t ch = 0; ch < 6; ++ch) load(ch, std::vector<float>(64, 0.5f));
    process(64);
    const std::vector<float>& y = out[0];
    EXPECT_EQ(bits(y[0]), bits(0.5f));
    for (std::size_t j = 1; j < y.size(); ++j) ASSERT_GE(y[j], y[j - 1]);
    EXPECT_LT(y.back(), 1.0f);
    EXPECT_GT(y.back(), 0.99f);
    if (round == 0) first = y;
    for (std::size_t ch = 0; ch < 6; ++ch)
      for (std::size_t j = 0; j < 64; ++j) ASSERT_EQ(bits(out[ch][j]), bits(first[j]));
  }
}

TEST_F(Block, OnlyTheNegotiatedChannelsAreWritten) {
  qorv::vst2::VstSpeakerArrangement stereoIn{}, stereoOut{};
  stereoIn.type = stereoOut.type = qorv::vst2::kSpeakerArrStereo;
  stereoIn.numChannels = stereoOut.numChannels = 2;
  ASSERT_TRUE(effect->setSpeakerArrangement(&stereoIn, &stereoOut));
  setGain(0.5f);
  for (std::size_t ch = 0; ch < 6; ++ch) load(ch, noise(256, 0.8f, 40 + ch));
  process(256);
  for (std::size_t ch = 0; ch < 6; ++ch)
    for (float y : out[ch]) {
      // The plug-in is handed six buffers in any case; the four beyond the stereo arrangement must
      // keep their fill.
      if (ch < 2)
        ASSERT_NE(y, kUntouched);
      else
        ASSERT_EQ(bits(y), bits(kUntouched)) << ch;
    }
}

TEST_F(Block, InPlaceEqualsSeparateBuffers) {
  // Two plug-ins with equal settings, because each carries its own state from block to block and
  // one instance could not process the same block twice alike.
  auto other = std::make_unique<qorv::vst2::SurroundPlugin>(host);
  setGain(0.75f);
  other->setParameter(qorv::vst2::kGainParam, 0.75f);
  for (unsigned round = 0; round < 6; ++round) {
    // The rounds run 1, 302, 603, 904, 205 and 506 frames, so the carried state meets blocks that
    // grow and shrink.
    const qorv::vst2::int32 frames = static_cast<qorv::vst2::int32>(1 + round * 301 % 1000);
    for (std::size_t ch = 0; ch < 6; ++ch)
      load(ch, noise(static_cast<std::size_t>(frames), 0.3f + 0.4f * float(ch), round * 6 + ch));
    // A copy, because the in-place run overwrites its input while the separate run still needs the
    // original.
    std::array<std::vector<float>, 6> shared = in;
    float* buffers[6];
    for (std::size_t ch = 0; ch < 6; ++ch) buffers[ch] = shared[ch].data();
    process(frames);
    other->processReplacing(buffers, buffers, frames);
    for (std::size_t ch = 0; ch < 6; ++ch)
      for (std::size_t i = 0; i < shared[ch].size(); ++i)
        ASSERT_EQ(bits(shared[ch][i]), bits(out[ch][i])) << round << " " << ch << " " << i;
  }
}

TEST_F(Block, NoFramesTouchNothingAndEndTheCarriedGain) {
  setGain(0.5f);
  // Leaves every channel on the gain of a quiet last segment, TargetGain.
  for (std::size_t ch = 0; ch < 6; ++ch) load(ch, {-0.1f, 0.1f});
  process(2);
  for (const qorv::vst2::int32 frames : {0, -3}) {
    for (std::size_t ch = 0; ch < 6; ++ch) {
      in[ch] = {0.2f, -0.1f};
      out[ch] = {kUntouched, kUntouched};
    }
    float* inputs[6];
    float* outputs[6];
    for (std::size_t ch = 0; ch < 6; ++ch) {
      inputs[ch] = in[ch].data();
      outputs[ch] = out[ch].data();
    }
    effect->processReplacing(inputs, outputs, frames);
    for (std::size_t ch = 0; ch < 6; ++ch) {
      EXPECT_EQ(bits(out[ch][0]), bits(kUntouched));
      EXPECT_EQ(bits(out[ch][1]), bits(kUntouched));
      EXPECT_EQ(bits(in[ch][0]), bits(0.2f));
    }
  }
  // With no frames the buffer arrays themselves may be null, so they must not be read before the
  // count is checked.
  effect->processReplacing(nullptr, nullptr, 0);
  // The next head ramps from 1.0, not from the gain of the last segment.
  process(2);
  // At the carried gain of 3.981 the sample 0.2 would come out near 0.796; from 1.0 it stays 0.2.
  for (std::size_t ch = 0; ch < 6; ++ch)
    EXPECT_EQ(bits(out[ch][0]), bits(qorv::engine::clip(0.2f, -1.0f, 1.0f)));
}

}  // namespace
