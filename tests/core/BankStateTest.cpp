// The bank's saved form: what it keeps, and the well-formed data (checksum
// right) that still is not a state of this version.
#include <gtest/gtest.h>

#include <cmath>

#include "BankState.h"

using namespace qorv;

TEST(BankState, KeepsEveryProgramAndTheCurrentOne) {
  ProgramBank bank;
  Processor processor;
  // Program i holds i dB, so a gain that lands in the wrong slot shows up.
  for (std::int32_t i = 0; i < kNumPrograms; ++i) bank[i].gain.store(gainOfDb(i));
  bank.setName(3, "Bass");
  bank.setName(15, "A name of exactly 23 ch");
  // Program 5's stored gain stays at 5 dB while the live one is 20. The snapshot must take the
  // live value for the current program, hence 20 dB in s.gains[5] below.
  processor.setGain(gainOfDb(20));  // the live Gain, which program 5 holds
  const auto bytes = encodeBankState(takeSnapshot(bank, 5, processor));

  BankSnapshot s;
  ASSERT_TRUE(decodeBankState(bytes, s));
  EXPECT_EQ(s.current, 5);
  EXPECT_EQ(s.gains[5], gainOfDb(20));
  EXPECT_EQ(s.gains[7], gainOfDb(7));
  EXPECT_STREQ(s.names[3].data(), "Bass");
  EXPECT_STREQ(s.names[15].data(), "A name of exactly 23 ch");
  EXPECT_STREQ(s.names[0].data(), "Init");

  ProgramBank restored;
  Processor live;
  applySnapshot(s, restored, live);
  EXPECT_EQ(live.getGain(), gainOfDb(20));
  EXPECT_EQ(restored[5].gain.load(), gainOfDb(20));
  EXPECT_EQ(restored[9].gain.load(), gainOfDb(9));
  char name[kProgramNameSize];
  restored.displayName(3, name);
  EXPECT_STREQ(name, "Bass");
  restored.displayName(4, name);
  // The stored name is still plain "Init"; the number is added for display and counts from 1, so
  // index 4 reads "Init 5".
  EXPECT_STREQ(name, "Init 5");
}

TEST(BankState, RefusesWellFormedDataOutsideTheRules) {
  ProgramBank bank;
  Processor processor;
  const BankSnapshot good = takeSnapshot(bank, 0, processor);
  // Each case spoils one field of a fresh copy of a good snapshot, so a refusal can only come from
  // that field. NaN needs its own case because it compares false with both bounds.
  const struct {
    const char* what;
    void (*spoil)(BankSnapshot&);
  } cases[] = {
      {"current program 16", [](BankSnapshot& s) { s.current = 16; }},
      {"a Gain above 1", [](BankSnapshot& s) { s.gains[4] = 1.5f; }},
      {"a negative Gain", [](BankSnapshot& s) { s.gains[4] = -0.01f; }},
      {"a NaN Gain", [](BankSnapshot& s) { s.gains[4] = std::nanf(""); }},
      {"an infinite Gain", [](BankSnapshot& s) { s.gains[4] = INFINITY; }},
  };
  for (const auto& c : cases) {
    BankSnapshot bad = good;
    c.spoil(bad);
    BankSnapshot out;
    // A mark that a refused decode must leave alone: current still has to be 9 afterwards.
    out.current = 9;
    EXPECT_FALSE(decodeBankState(encodeBankState(bad), out)) << c.what;
    EXPECT_EQ(out.current, 9) << c.what;
  }
}

namespace {

// The checksum set right over spoiled bytes, so that only the rule under
// test refuses them.
void resealChecksum(std::array<std::uint8_t, kBankStateSize>& b) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i + 4 < b.size(); ++i) {
    crc ^= b[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  crc = ~crc;
  for (std::size_t i = 0; i < 4; ++i)
    b[b.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

}  // namespace

TEST(BankState, RefusesNamesThatAreNotZeroPadded) {
  ProgramBank bank;
  Processor processor;
  const auto good = encodeBankState(takeSnapshot(bank, 2, processor));
  {
    auto resealed = good;
    resealChecksum(resealed);
    ASSERT_EQ(resealed, good);  // the helper computes the checksum the encoder writes
  }
  // Program 1's name starts at 6 + 28 + 4: "Init", its terminator, padding.
  constexpr std::size_t kName1 = 6 + 28 + 4;
  // Each case spoils bytes from .. to (exclusive) of that name field.
  const struct {
    const char* what;
    std::size_t from, to;
    std::uint8_t value;
  } cases[] = {
      {"a byte just after the terminator", 5, 6, 'x'},
      {"the field's last byte", kProgramNameSize - 1, kProgramNameSize, 1},
      {"the terminator gone, the field full", 4, kProgramNameSize, 'y'},
  };
  for (const auto& c : cases) {
    auto bad = good;
    for (std::size_t k = c.from; k < c.to; ++k) bad[kName1 + k] = c.value;
    resealChecksum(bad);
    BankSnapshot out;
    out.current = 9;
    EXPECT_FALSE(decodeBankState(bad, out)) << c.what;
    EXPECT_EQ(out.current, 9) << c.what;
  }
  // A name that fills its field up to the terminator is padded by nothing.
  bank.setName(1, "A name of exactly 23 ch");
  const auto full = encodeBankState(takeSnapshot(bank, 2, processor));
  BankSnapshot out;
  ASSERT_TRUE(decodeBankState(full, out));
  EXPECT_EQ(encodeBankState(out), full);
}
