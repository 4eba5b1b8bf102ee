// Secondary peaks beside a segment's main peak: where the searches find them,
// the regions they raise, and where they find nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SubPeaks.h"
#include "Support.h"

namespace {

using qorv::test::halfGain;

struct Case {
  const char* name;
  std::vector<float> block;
  std::int32_t first, end, PeakPos;  // the segment under test
  // Where the sub-peaks lie (0: none) shows in the table; the search gives
  // only each region's bound and gain, which is all the body needs.
  std::int32_t LSubPeakPos, LSubEnd;
  float LSubRealGain;
  std::int32_t RSubPeakPos, RSubBegin;  // RSubPeakPos 0: none
  float RSubRealGain;
  std::vector<float> ratios;  // output / input, to three decimals
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"both sides, found at the second pass's second threshold",
       {-0.1f, 0.1f, 0.35f, 0.1f, 0.02f, 0.45f, 0.8f, 0.45f, 0.05f, 0.25f, 0.38f, 0.2f, 0.05f,
        -0.1f, -0.2f, -0.1f},
       1,
       13,
       6,
       2,
       4,
       2.857f,
       10,
       8,
       2.632f,
       {1.0f, 2.857f, 2.857f, 2.857f, 1.200f, 1.236f, 1.25f, 1.25f, 1.25f, 2.632f, 2.632f, 2.632f,
        2.632f, 2.616f, 3.981f, 3.981f}},
      {"the segment's first sample never counts as the rise",
       {-0.1f, 0.5f, 0.05f, 0.7f, 0.9f, 0.3f, -0.2f, -0.1f},
       1,
       6,
       4,
       0,
       0,
       0.0f,
       0,
       0,
       0.0f,
       {1.0f, 1.039f, 1.072f, 1.1f, 1.111f, 1.111f, 3.981f, 3.981f}},
      {"left sub-peak at the segment's second sample",
       {-0.1f, 0.02f, 0.5f, 0.05f, 0.7f, 0.9f, 0.3f, -0.2f, -0.1f},
       1,
       7,
       5,
       2,
       3,
       2.0f,
       0,
       0,
       0.0f,
       {1.0f, 2.0f, 2.0f, 1.082f, 1.103f, 1.111f, 1.111f, 3.981f, 3.981f}},
      {"right sub-peak at the segment's last sample",
       {-0.1f, 0.3f, 0.9f, 0.7f, 0.05f, 0.5f, -0.2f, -0.1f},
       1,
       6,
       2,
       0,
       0,
       0.0f,
       5,
       4,
       2.0f,
       {1.0f, 1.082f, 1.111f, 1.111f, 1.111f, 2.0f, 3.981f, 3.981f}},
  };
  return all;
}

TEST(SubPeaks, WorkedExamplesInsideTheSearch) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const float p = qorv::engine::clip(c.block[c.PeakPos], -1.0f, 1.0f);
    const qorv::engine::Region left =
        qorv::engine::leftRegion(c.block.data(), c.first, c.PeakPos, p, halfGain());
    const qorv::engine::Region right =
        qorv::engine::rightRegion(c.block.data(), c.PeakPos, c.end, p, halfGain());
    EXPECT_EQ(left.bound != c.first, c.LSubPeakPos != 0);
    EXPECT_EQ(right.bound != c.end, c.RSubPeakPos != 0);
    if (c.LSubPeakPos != 0) {
      EXPECT_EQ(left.bound, c.LSubEnd);
      EXPECT_NEAR(left.gain, c.LSubRealGain, 0.0006);
    }
    if (c.RSubPeakPos != 0) {
      EXPECT_EQ(right.bound, c.RSubBegin + 1);
      EXPECT_NEAR(right.gain, c.RSubRealGain, 0.0006);
    }
  }
}

TEST(SubPeaks, WorkedExamplesThroughTheEngine) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<float> out = qorv::test::runEngine(c.block, halfGain());
    for (std::size_t i = 0; i < c.block.size(); ++i)
      EXPECT_NEAR(out[i] / c.block[i], c.ratios[i], 0.0006) << "index " << i;
  }
}

TEST(SubPeaks, NeedThreeSamplesBesideThePeak) {
  struct Side {
    const char* name;
    std::vector<float> segment;  // one segment, then the next one's first sample
    std::int32_t PeakPos;
    bool left, right;
  };
  // Each "found" case is the shortest that can have a region; dropping the
  // sample next to the peak leaves too few.
  const Side sides[] = {
      {"three before, the last exactly at the threshold",
       {0.25f, 0.125f, 0.375f, 0.75f, -0.1f},
       3,
       true,
       false},
      {"two before", {0.3f, 0.1f, 0.8f, -0.1f}, 2, false, false},
      {"two before, deep dip", {0.6f, 0.01f, 0.9f, -0.1f}, 2, false, false},
      {"three after", {0.9f, 0.6f, 0.1f, 0.5f, -0.1f}, 0, false, true},
      {"two after", {0.9f, 0.1f, 0.5f, -0.1f}, 0, false, false},
      {"peak is the next segment's first sample", {0.1f, 0.2f, -0.9f}, 2, false, false},
      {"a segment of zeros", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0, false, false},
  };
  for (const Side& c : sides) {
    SCOPED_TRACE(c.name);
    // Body indices start at 1: one sample of the other sign goes first.
    std::vector<float> block = {c.segment[0] < 0.0f ? 0.5f : -0.5f};
    block.insert(block.end(), c.segment.begin(), c.segment.end());
    const auto end = static_cast<std::int32_t>(block.size()) - 1;
    const float p = qorv::engine::clip(block[c.PeakPos + 1], -1.0f, 1.0f);
    const qorv::engine::Region left =
        qorv::engine::leftRegion(block.data(), 1, c.PeakPos + 1, p, halfGain());
    const qorv::engine::Region right =
        qorv::engine::rightRegion(block.data(), c.PeakPos + 1, end, p, halfGain());
    EXPECT_EQ(left.bound != 1, c.left);
    EXPECT_EQ(right.bound != end, c.right);
  }
}

}  // namespace
