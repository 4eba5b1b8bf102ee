// The Gain port's value in decibels and the core's normalised Gain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "GainDb.h"
#include "Identity.h"

namespace qorv::lv2 {
namespace {

// Every whole decibel survives the trip through the normalised scale,
// negative ones too, where the rule's truncation toward zero shifts the
// interval.
TEST(Lv2PortValue, EveryWholeDecibelComesBackFromTheNormalisedGain) {
  for (std::int32_t db = -100000; db <= 100000; ++db)
    ASSERT_EQ(gainDbOf(gainOfWholeDb(db)), db) << db;
  for (std::int32_t db :
       {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()})
    EXPECT_EQ(gainDbOf(gainOfWholeDb(db)), db) << db;
  for (std::int32_t db = 0; db <= kMaxGainDb; ++db) EXPECT_EQ(gainOfWholeDb(db), gainOfDb(db));
}

// The VST 2.4 display rule on the decibels: halves go up, the rest is cut
// toward zero.
TEST(Lv2PortValue, FractionsAndStrayValuesRoundAsTheVstDisplayDoes) {
  const struct {
    float db;
    std::int32_t actsAs;
  } cases[] = {
      {12.0f, 12},
      {12.4f, 12},
      {12.5f, 13},
      {0.5f, 1},
      {23.5f, 24},
      {23.49f, 23},
      {-0.5f, 0},
      {-1.0f, 0},
      {-1.5f, -1},
      {-2.0f, -1},
      {36.0f, 36},
      {1e10f, 2147483647},
      {-1e10f, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 2147483647},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wholeDbOfPortValue(c.db), c.actsAs) << c.db;
    EXPECT_EQ(gainDbOf(gainOfPortValue(c.db)), c.actsAs) << c.db;
  }
}

}  // namespace
}  // namespace qorv::lv2
