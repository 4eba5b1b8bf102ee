// The meter's largest magnitudes against a plain loop, over lengths and
// alignments that take every code path (scalar, four and eight lanes, the
// overlapping last vector, an aligned store run), and a run cut into pieces
// across calls: a piece begun in an earlier call is raised, never reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Peaks.h"

namespace {

namespace peaks = qorv::engine::peaks;

std::vector<float> material(std::int32_t n) {
  std::vector<float> x(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const auto t = static_cast<float>(i);
    x[static_cast<std::size_t>(i)] = std::sin(0.37f * t) * (1.0f + 0.01f * t);
  }
  return x;
}

float plainLargest(const float* x, std::int32_t n) {
  float top = 0.0f;
  for (std::int32_t i = 0; i < n; ++i) top = std::max(top, std::fabs(x[i]));
  return top;
}

TEST(Peaks, LargestCopiedAndFirstAtLeastAgreeWithAPlainLoopAtEveryLengthAndOffset) {
  const std::vector<float> x = material(300);
  for (std::int32_t offset = 0; offset < 8; ++offset)
    for (std::int32_t n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 31, 32, 33, 63, 100, 128, 250}) {
      const float* from = x.data() + offset;
      const float expected = plainLargest(from, n);
      EXPECT_EQ(peaks::largest(from, n), expected) << offset << " " << n;
      std::vector<float> to(static_cast<std::size_t>(n + 16), -7.0f);
      EXPECT_EQ(peaks::copied(from, to.data() + offset, n), expected) << offset << " " << n;
      EXPECT_TRUE(std::equal(from, from + n, to.begin() + offset)) << offset << " " << n;
      EXPECT_EQ(to[static_cast<std::size_t>(offset + n)], -7.0f);  // nothing past the end
      if (n > 0) {
        std::int32_t first = 0;
        while (std::fabs(from[first]) < expected) ++first;
        EXPECT_EQ(peaks::firstAtLeast(from, 0, n, expected), first) << offset << " " << n;
        EXPECT_EQ(peaks::firstAtLeast(from, 0, n, expected * 2.0f + 1.0f), n);
      }
    }
}

TEST(Peaks, PiecesAcrossCallsAndSilenceReadTheirOwnLargest) {
  const std::vector<float> x = material(700);
  const peaks::Cuts cuts{37, 128};
  // Silence first, then the run in calls of uneven length.
  const std::int32_t silent = 50;
  std::vector<float> to(x.size(), 1.0f), got(8, -1.0f);
  std::fill(to.begin(), to.begin() + silent, 0.0f);
  peaks::silence(silent, 0, cuts, got.data());
  std::int32_t at = silent;
  for (std::int32_t n : {1, 90, 200, 7, 352}) {
    peaks::copyRaising(x.data() + at, to.data() + at, n, at, cuts, got.data());
    at += n;
  }
  ASSERT_EQ(at, 700);
  std::vector<float> whole(x);
  std::fill(whole.begin(), whole.begin() + silent, 0.0f);
  EXPECT_EQ(to, whole);
  for (std::int32_t p = 0; p <= cuts.piece(699); ++p) {
    const std::int32_t b = cuts.begin(p), e = std::min(cuts.end(p), 700);
    EXPECT_EQ(got[static_cast<std::size_t>(p)], plainLargest(whole.data() + b, e - b)) << p;
  }
}

}  // namespace
