// Segments, segment gains and the two ramps, on the worked examples at 12 dB
// with the first block's state (lastSegmentGain 1.0).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Support.h"

namespace {

using qorv::test::bits;
using qorv::test::halfGain;
using qorv::test::runEngine;

constexpr float kAny = NAN;  // a ratio the example leaves open

struct RatioCase {
  const char* name;
  std::vector<float> block;
  std::vector<float> ratios;  // output / input, to three decimals
};

void expectRatios(const RatioCase& c) {
  SCOPED_TRACE(c.name);
  ASSERT_EQ(c.block.size(), c.ratios.size());
  const std::vector<float> out = runEngine(c.block, halfGain());
  for (std::size_t i = 0; i < c.block.size(); ++i) {
    // NaN compares unequal even to itself, so a test against kAny with == would not find the open
    // ratios.
    if (std::isnan(c.ratios[i])) continue;
    SCOPED_TRACE(i);
    // Expected ratios are rounded to three decimals, an error of up to 0.0005, and the tolerance
    // lies just above that. Block samples must not be zero where a ratio is given.
    EXPECT_NEAR(out[i] / c.block[i], c.ratios[i], 0.0006);
  }
}

TEST(Body, SegmentGainsAndRamps) {
  // A segment's gain is the smaller of the target, 3.981 at 12 dB, and 1/|peak|: a peak of 0.2
  // allows the target, 0.9 gives 1.111 and 0.5 gives 2.0. In the last case the ramp is already at
  // 2.0 on the first 0.5; were the later one the peak, it would still be rising there.
  const RatioCase cases[] = {
      {"rising ramp, flat gain, falling ramp over the previous tail",
       {-0.1f, 0.1f, 0.2f, 0.15f, 0.1f, 0.05f, -0.05f, -0.5f, -0.9f, -0.5f, -0.05f, 0.1f, 0.1f,
        0.05f},
       {1.0f, 3.208f, 3.981f, 2.971f, 2.121f, 1.410f, 0.310f, 1.111f, 1.111f, 1.111f, 1.111f,
        3.981f, 3.981f, 3.981f}},
      {"no falling ramp after the body's last segment",
       {-0.1f, 0.1f, 0.2f, 0.15f, 0.1f, 0.05f, -0.05f, -0.5f, -0.9f, -0.5f, -0.05f},
       {1.0f, 3.208f, 3.981f, 3.981f, 3.981f, 3.981f, 1.111f, 1.111f, 1.111f, 1.111f, 1.111f}},
      {"the peak is the next segment's first sample",
       {-0.1f, 0.1f, 0.2f, 0.15f, 0.1f, 0.05f, -0.5f, -0.9f, -0.5f, 0.1f, 0.1f, 0.05f},
       {kAny, 1.198f, 1.394f, 1.606f, 1.802f, 1.945f, kAny, kAny, kAny, kAny, kAny, kAny}},
      {"of two equal largest magnitudes the earlier is the peak",
       {-0.1f, 0.2f, 0.5f, 0.1f, 0.5f, 0.2f, -0.1f},
       {1.0f, 1.741f, 2.0f, 2.0f, 2.0f, 2.0f, kAny}},
  };
  for (const RatioCase& c : cases) expectRatios(c);
}

TEST(Body, LastSegmentOfZerosKeepsTheTargetGain) {
  qorv::test::ChannelState state;
  // The zeros form a segment of their own after the negative one. Their peak of zero has no usable
  // reciprocal, so the target gain must be what the next block receives.
  const std::vector<float> out =
      runEngine({0.1f, -0.2f, -0.5f, 0.0f, 0.0f, 0.0f}, halfGain(), state);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(bits(out[i]), bits(0.0f)) << i;
  EXPECT_EQ(bits(state.lastSegmentGain), bits(halfGain()));
  EXPECT_EQ(bits(state.lastOutputSample), bits(0.0f));
}

TEST(Body, PeakBeyondFullScaleComesOutAtFullScale) {
  const std::vector<float> out = runEngine({-0.1f, 0.3f, 1.7f, 0.4f, -0.1f}, halfGain());
  EXPECT_EQ(bits(out[2]), bits(1.0f));
  // A gain of 1/1.7 would pull 0.3 down to about 0.18; the gain stays at 1.0 instead and clipping
  // alone limits the peak.
  EXPECT_EQ(bits(out[1]), bits(qorv::engine::clip(0.3f, -1.0f, 1.0f)));  // gain 1.0 throughout
  EXPECT_EQ(bits(out[3]), bits(qorv::engine::clip(0.4f, -1.0f, 1.0f)));
}

TEST(Body, PeakAtFullScaleUpToOneFloatStep) {
  // Segment gain 1/|peak| from the first sample on (falling gain), so the
  // peak lands on full scale.
  const std::vector<float> block = {0.05f, -0.3f, -0.7f, -0.2f, 0.6f, 0.3f, -0.1f};
  const std::vector<float> out = runEngine(block, qorv::test::targetGain(24));
  // The peaks 0.7 and 0.6 need gains of about 1.429 and 1.667, far below the 24 dB target.
  // Rounding the reciprocal and the product can miss 1.0 slightly, hence the tolerance of about
  // one float step.
  EXPECT_NEAR(out[2], -1.0f, 1.2e-7f);
  EXPECT_NEAR(out[4], 1.0f, 1.2e-7f);
}

}  // namespace
