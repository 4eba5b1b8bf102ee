// The head before the first zero crossing: its ramp from the previous
// block's gain and the fold-back below full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Support.h"

namespace {

using qorv::test::bits;
using qorv::test::ChannelState;
using qorv::test::runEngine;

// Feeds short blocks with a hand-made carried state through runEngine and checks the samples
// before the first sign change. The state brings in two values from the block before: the gain
// where the ramp starts and the output sample where the fold-back curve starts. When a ramped
// sample would pass full scale, the head is bent towards that curve until the largest over lands
// on 1.0. runEngine also writes the state back, so a state serves one run and a second run needs a
// fresh one.
std::vector<float> negated(std::vector<float> v) {
  for (float& x : v) x = -x;
  return v;
}

// Five positive samples, then the crossing, so the head is 5 long. Its peak of 0.35 allows a gain
// of 1 / 0.35 = 2.857, less than the 3.981 of 12 dB, and the ramp heads for that smaller value.
const std::vector<float> kOverBlock = {0.3f, 0.35f, 0.3f, 0.2f, 0.1f, -0.1f, -0.2f, -0.1f};

TEST(Head, RampAndFoldBack) {
  struct Case {
    const char* name;
    int gainDb;
    ChannelState state;
    std::vector<float> block;
    std::vector<float> head;  // to four decimals
  };
  // In the no-over case the gain goes from 2.0 towards 2.857 by 3t² - 2t³ with t = j / 5: at j = 1
  // that is 2 + 0.857 * 0.104 = 2.089, and 0.35 * 2.089 = 0.7312. Starting from 3.0 instead, the
  // same sample reaches 1.045 and the whole head is folded. The last case also lists the first
  // sample after the head, -0.1 at gain 10.
  const Case cases[] = {
      {"over, folded towards a positive curve",
       12,
       {3.0f, 0.6f},
       kOverBlock,
       {0.8698f, 1.0f, 0.8510f, 0.5616f, 0.2769f}},
      {"over, folded towards a negative curve",
       12,
       {3.0f, -0.6f},
       kOverBlock,
       {0.8591f, 1.0f, 0.8451f, 0.5532f, 0.2731f}},
      {"mirror block folded from below",
       12,
       {3.0f, -0.6f},
       negated(kOverBlock),
       {-0.8698f, -1.0f, -0.8510f, -0.5616f, -0.2769f}},
      {"no over: the ramp alone",
       12,
       {2.0f, 0.6f},
       kOverBlock,
       {0.6f, 0.7312f, 0.6905f, 0.5111f, 0.2768f}},
      {"first head sample is the largest over",
       24,
       {15.0f, 0.9f},
       {0.5f, 0.6f, 0.4f, -0.1f},
       {1.0f, 0.9720f, 0.4249f, -1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The run changes the state, so it works on a copy of the table's entry.
    ChannelState state = c.state;
    const std::vector<float> out = runEngine(c.block, qorv::test::targetGain(c.gainDb), state);
    // Only the listed samples are compared; the tolerance is the rounding to four decimals plus a
    // little slack.
    for (std::size_t j = 0; j < c.head.size(); ++j)
      EXPECT_NEAR(out[j], c.head[j], 0.00006) << "index " << j;
  }
}

// Here sample 0 is ramped to 0.5 * 15 = 7.5, the largest over, and must give the exact bits of
// 1.0, which the table's tolerance cannot tell.
TEST(Head, LargestOverBecomesFullScale) {
  ChannelState state{15.0f, 0.9f};
  const std::vector<float> out =
      runEngine({0.5f, 0.6f, 0.4f, -0.1f}, qorv::test::targetGain(24), state);
  EXPECT_EQ(bits(out[0]), bits(1.0f));
}

TEST(Head, ExactlyFullScaleIsNotFolded) {
  // Ramp 2.0 throughout: 0.5 lands on 1.0 exactly, which is no over. A
  // fold-back towards this curve would move the last bit of sample 1 or 2.
  const std::vector<float> block = {0.5f, 0x1.f47ddap-2f, 0x1.77bfdap-2f, -0.1f};
  ChannelState state{2.0f, -0x1.ab07dp-2f};
  const std::vector<float> out = runEngine(block, qorv::test::halfGain(), state);
  // The expected value goes through clip as well, because clip moves the low bits of a sample even
  // inside the range.
  for (std::size_t j = 0; j < 3; ++j)
    EXPECT_EQ(bits(out[j]), bits(qorv::engine::clip(block[j], -1.0f, 1.0f) * 2.0f)) << j;
}

// Comparing bits rejects -0.0 and NaN too, and shows that the previous output of 0.9 does not leak
// into silence.
TEST(Head, AllZeroHeadStaysSilent) {
  ChannelState state{3.0f, 0.9f};
  const std::vector<float> out =
      runEngine({0.0f, -0.0f, 0.0f, -0.2f, -0.1f}, qorv::test::halfGain(), state);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(bits(out[j]), bits(0.0f)) << j;
}

TEST(Head, BlockWithoutZeroCrossingIsAllHead) {
  ChannelState state{3.0f, 0.6f};
  const std::vector<float> block = {0.3f, 0.35f, 0.3f, 0.2f, 0.1f};
  const std::vector<float> out = runEngine(block, qorv::test::halfGain(), state);
  // With no segment after the head the carried gain falls back to 1.0, where the next block's ramp
  // will start.
  EXPECT_EQ(bits(state.lastSegmentGain), bits(1.0f));
  EXPECT_EQ(bits(state.lastOutputSample), bits(out.back()));
  // The same five samples as the head of the block that crosses zero.
  ChannelState crossing{3.0f, 0.6f};
  const std::vector<float> reference = runEngine(kOverBlock, qorv::test::halfGain(), crossing);
  for (std::size_t j = 0; j < block.size(); ++j) EXPECT_EQ(bits(out[j]), bits(reference[j])) << j;
}

TEST(Head, StaysWithinFullScaleWhenThePreviousOutputDid) {
  // Heads of every length after the largest carried gain, with the curve
  // starting anywhere in full scale.
  const float previous[] = {-1.0f, -0.6f, 0.0f, 0.3f, 0.99f, 1.0f};
  for (const float lastOutputSample : previous) {
    for (int F = 1; F <= 40; ++F) {
      std::vector<float> block(static_cast<std::size_t>(F), 0.9f);
      for (int j = 0; j < F; ++j) block[static_cast<std::size_t>(j)] = 0.2f + 0.02f * float(j % 7);
      block.push_back(-0.1f);
      // Both signs, so that the curve starts on the block's own side as well as on the opposite
      // one.
      for (const float sign : {1.0f, -1.0f}) {
        std::vector<float> signedBlock = block;
        for (float& x : signedBlock) x *= sign;
        ChannelState state{15.8f, lastOutputSample};
        const std::vector<float> out = runEngine(signedBlock, qorv::test::targetGain(24), state);
        for (int j = 0; j < F; ++j)
          ASSERT_LE(std::fabs(out[static_cast<std::size_t>(j)]), std::nextafter(1.0f, 2.0f))
              << "F " << F << " j " << j << " last " << lastOutputSample;
      }
    }
  }
}

}  // namespace
