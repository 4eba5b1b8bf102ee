// The level helpers, value by value.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "Levels.h"
#include "Support.h"

namespace {

using qorv::test::bits;

// Pins dbToLinear, clip and hermite to exact results, nearly all compared as bit patterns, so a
// change in the last bit or in the sign of a zero fails. Rewriting one of these formulas in a
// mathematically equal form can therefore break a test. The remaining checks cover what a bit
// pattern does not suit: that a value is still above zero, and that NaN stays NaN.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Levels of -90 dB and below count as silence and give exactly 0, and so does NaN, while plus
// infinity stays infinite.
TEST(DbToLinear, DoublePrecisionPowerOfTen) {
  struct Case {
    float db;
    std::uint32_t expected;
  };
  // 6, 12, 18 and 24 dB differ in the last bit from a float powf.
  const Case cases[] = {
      {0.0f, 0x3f800000u},   {1.0f, 0x3f8f9e4du},   {6.0f, 0x3fff64c1u},   {12.0f, 0x407ec9e1u},
      {18.0f, 0x40fe2f5eu},  {24.0f, 0x417d953au},  {-12.0f, 0x3e809bccu}, {-89.0f, 0x3814d1ccu},
      {-90.0f, 0x00000000u}, {-91.0f, 0x00000000u}, {-kInf, 0x00000000u},  {kNaN, 0x00000000u},
      {kInf, 0x7f800000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    EXPECT_EQ(bits(qorv::engine::dbToLinear(c.db)), c.expected);
  }
  // The first float above -90 must still give a positive gain, which places the cut at -90 itself.
  EXPECT_GT(qorv::engine::dbToLinear(std::nextafter(-90.0f, 0.0f)), 0.0f);
}

TEST(Clip, FullScaleBetweenRoundingSteps) {
  struct Case {
    float x;
    float expected;
  };
  // The expected values are those of (|x + 1| - |x - 1|) / 2 in float. For 2^-25 both terms round
  // to 1 and the result is 0; one float higher the second term rounds to 1 - 2^-24, which leaves
  // 2^-25. Inputs inside the range thus come out on a coarser grid, and -0.0 becomes +0.0.
  const float tiny = std::ldexp(1.0f, -25);
  const Case cases[] = {
      {0.5f, 0.5f},
      {-0.5f, -0.5f},
      {1.0f, 1.0f},
      {-1.0f, -1.0f},
      {1.5f, 1.0f},
      {-1.5f, -1.0f},
      {0.0f, 0.0f},
      {-0.0f, 0.0f},  // comes out as +0.0
      {tiny, 0.0f},
      {-tiny, 0.0f},
      {std::ldexp(1.0f, -30), 0.0f},
      {1e-40f, 0.0f},  // denormal
      {std::nextafter(tiny, 1.0f), tiny},
      // The float nearest to 0.1 lands three float steps higher.
      {0.1f, std::bit_cast<float>(0x3dccccd0u)},
      {-0.1f, std::bit_cast<float>(0xbdccccd0u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(bits(qorv::engine::clip(c.x, -1.0f, 1.0f)), bits(c.expected));
  }
}

TEST(Clip, FarBeyondFullScaleGivesTheBoundExactly) {
  // The branch-free form alone drifts from about 512 on and breaks down at
  // 2^24; beyond the bounds the bound itself is returned.
  const float large[] = {std::nextafter(1.0f, 2.0f),
                         1.7f,
                         511.0f,
                         512.0f,
                         1000.0f,
                         16777216.0f,
                         16777218.0f,
                         33554432.0f,
                         1e30f,
                         FLT_MAX,
                         kInf};
  for (const float x : large) {
    SCOPED_TRACE(x);
    EXPECT_EQ(bits(qorv::engine::clip(x, -1.0f, 1.0f)), bits(1.0f));
    EXPECT_EQ(bits(qorv::engine::clip(-x, -1.0f, 1.0f)), bits(-1.0f));
  }
  // NaN is neither above nor below a bound, so it must come through as NaN, unlike in dbToLinear,
  // which turns it into 0.
  EXPECT_TRUE(std::isnan(qorv::engine::clip(kNaN, -1.0f, 1.0f)));
  EXPECT_TRUE(std::isnan(qorv::engine::clip(-kNaN, 0.0f, 1.0f)));
}

TEST(Clip, UnitRangeForRampPositions) {
  struct Case {
    float x;
    float expected;
  };
  // The finite inputs are exact binary fractions, so the rounding steps seen with the bounds -1
  // and 1 do not show here. Infinities land on the bounds.
  const Case cases[] = {{0.0f, 0.0f},  {1.0f, 1.0f}, {0.5f, 0.5f},  {1.5f, 1.0f},
                        {-0.5f, 0.0f}, {kInf, 1.0f}, {-kInf, 0.0f}, {0.25f, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(bits(qorv::engine::clip(c.x, 0.0f, 1.0f)), bits(c.expected));
  }
}

TEST(Hermite, CubicBetweenEndValues) {
  struct Case {
    float t, p0, m0, p1, m1;
    float expected;
  };
  // p0 and p1 are the end values, m0 and m1 the slopes there. With flat ends the weight of p1 is
  // 3t² - 2t³: at t = 0.25 it is 0.15625, so 1 to 2 gives 1.15625. A slope of 1 alone adds 0.125
  // at the middle from the left end and -0.125 from the right. At t = 0 the result must be p0 to
  // the bit, whatever p1 is, so that a curve begins exactly at its start value.
  const Case cases[] = {
      {0.5f, 3.0f, 0.0f, 5.0f, 0.0f, 4.0f},      {1.0f, 3.0f, 0.0f, 5.0f, 0.0f, 5.0f},
      {0.25f, 1.0f, 0.0f, 2.0f, 0.0f, 1.15625f}, {0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.125f},
      {0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -0.125f},   {0.0f, 0.1f, 0.0f, 7.0f, 0.0f, 0.1f},
      {0.0f, -0.6f, 0.0f, 0.0f, 0.0f, -0.6f},    {0.0f, 3.9810717f, 0.0f, 1.25f, 0.0f, 3.9810717f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(bits(qorv::engine::hermite(c.t, c.p0, c.m0, c.p1, c.m1)), bits(c.expected));
  }
}

}  // namespace
