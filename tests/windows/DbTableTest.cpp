// The table behind dbToLinear holds exactly what glibc's power function
// gives, and dbToLinear answers from it for every whole decibel value in its
// range. Runs on Linux, where the reference rounding lives.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "DbTable.h"
#include "Levels.h"

namespace {

// The exponent is worked out in double and rounded to float once, at the end. 20 dB gives 10^1 =
// 10.
float powerLevel(float x) {
  return static_cast<float>(std::pow(10.0, static_cast<double>(x) * 0.05));
}

}  // namespace

TEST(DbTable, EveryEntryIsThePowerFunctionsResult) {
  for (std::int32_t db = qorv::engine::kDbTableLow; db <= qorv::engine::kDbTableHigh; ++db) {
    const float x = static_cast<float>(db);
    const float expected = powerLevel(x);
    const float entry =
        qorv::engine::kDbTable[static_cast<std::size_t>(db - qorv::engine::kDbTableLow)];
    // %a writes the float exactly in hexadecimal, and the f after it makes a float literal, so a
    // failure prints the value the entry needs.
    char literal[32];
    std::snprintf(literal, sizeof literal, "%af", static_cast<double>(expected));
    // Comparing bits lets no rounding difference through, not even one in the last place.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(entry), std::bit_cast<std::uint32_t>(expected))
        << db << " dB: the entry should be " << literal;
  }
  // The range ends where a float ends.
  EXPECT_TRUE(std::isfinite(powerLevel(static_cast<float>(qorv::engine::kDbTableHigh))));
  // 770 dB is 10^38.5, about 3.16e38 and under the float maximum of about 3.40e38; 771 dB is about
  // 3.55e38 and overflows.
  EXPECT_TRUE(std::isinf(powerLevel(static_cast<float>(qorv::engine::kDbTableHigh + 1))));
}

TEST(DbTable, DbToLinearAnswersFromIt) {
  for (std::int32_t db = -100; db <= qorv::engine::kDbTableHigh + 10; ++db) {
    SCOPED_TRACE(db);
    const float x = static_cast<float>(db);
    const float* entry = qorv::engine::dbTableEntry(x);
    EXPECT_EQ(entry != nullptr,
              db >= qorv::engine::kDbTableLow && db <= qorv::engine::kDbTableHigh);
    // The cutoff comes first: from -90 dB down the result is exact zero, whatever the table holds.
    // Past the top, 771 to 780 dB, the expected value is infinity.
    const float expected = db <= -90 ? 0.0f : entry != nullptr ? *entry : powerLevel(x);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(qorv::engine::dbToLinear(x)),
              std::bit_cast<std::uint32_t>(expected));
  }
}

TEST(DbTable, ValuesOutsideItGoToThePowerFunction) {
  struct Case {
    float x;
    bool inTable;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // -0.0f compares equal to 0 and shares its entry. 770.5 still fits a float, but only whole
  // values have entries.
  const Case cases[] = {
      {0.0f, true},    {-0.0f, true},  {24.0f, true},   {-89.0f, true},  {770.0f, true},
      {0.5f, false},   {23.9f, false}, {-89.5f, false}, {770.5f, false}, {771.0f, false},
      {1.0e9f, false}, {nan, false},   {inf, false},    {-inf, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(qorv::engine::dbTableEntry(c.x) != nullptr, c.inTable);
    // NaN fails this comparison too, so it and -inf are left to the checks after the loop.
    if (!c.inTable && c.x > -90.0f) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(qorv::engine::dbToLinear(c.x)),
                std::bit_cast<std::uint32_t>(powerLevel(c.x)));
    }
  }
  EXPECT_EQ(qorv::engine::dbToLinear(0.0f), 1.0f);
  EXPECT_EQ(qorv::engine::dbToLinear(-0.0f), 1.0f);
  // The power function would give about 3.16e-5 here, so the zero shows the cutoff includes -90
  // itself.
  EXPECT_EQ(qorv::engine::dbToLinear(-90.0f), 0.0f);
  EXPECT_EQ(qorv::engine::dbToLinear(-inf), 0.0f);
  // The power function would pass NaN on; dbToLinear has to turn it into silence.
  EXPECT_EQ(qorv::engine::dbToLinear(nan), 0.0f);
}
