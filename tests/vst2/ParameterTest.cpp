// The Gain parameter and the program bank as a host sees them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "TestHost.h"

using namespace qorv::vst2;
using testhost::Host;

namespace {

// The longest parameter text plus its terminating zero. Bytes from this index on must stay as the
// caller left them.
constexpr std::size_t kParamBuffer = kVstMaxParamStrLen + 1;

// Fills a buffer with a marker so that untouched bytes show.
struct Marked {
  // Larger than any field asked for here, so an effect that writes past its field hits marker
  // bytes inside the array instead of memory beyond it.
  char bytes[64];
  Marked() { std::memset(bytes, '#', sizeof bytes); }
  bool untouched() const {
    for (char c : bytes)
      if (c != '#') return false;
    return true;
  }
};

}  // namespace

TEST(GainParameter, ANewEffect) {
  Host host;
  EXPECT_EQ(host.getParameter(2), 0.0f);
  EXPECT_EQ(host.text(effGetParamDisplay, 2, kParamBuffer), "0");
  EXPECT_EQ(host.text(effGetParamName, 2, kParamBuffer), "Gain");
  EXPECT_EQ(host.text(effGetParamLabel, 2, kParamBuffer), "dB");
}

// The expected texts fit one rule: gain times 24, plus a half, truncated toward zero, then cut to
// 8 characters. So 0.979 gives 23.496 and "23", and 0.98 gives 23.52 and "24". Below zero the
// truncation goes upward: -0.1 gives -2.4, then -1.9, then "-1". The half has to be added in more
// than float precision: -1.0e6 gives -23999999.5 and so "-2399999", where a float would lose the
// half and show "-2400000". 1.0e30 shows the first 8 digits of the largest int32.
TEST(GainParameter, DisplayFollowsTheWholeDecibelRule) {
  struct Case {
    float gain;
    const char* display;
  };
  const Case cases[] = {
      {1.0f, "24"},
      {0.98f, "24"},
      {0.979f, "23"},
      {0.5f, "12"},
      {0.0625f, "2"},
      {0.021f, "1"},
      {0.02f, "0"},
      {0.0f, "0"},
      {1.5f, "36"},
      {-0.1f, "-1"},
      {-0.05f, "0"},
      {1.0f / 48.0f, "1"},
      {23.5f / 24.0f, "24"},
      // Far outside the range the text is still at most 8 characters.
      {1.0e6f, "24000000"},
      {-1.0e6f, "-2399999"},
      {1.0e30f, "21474836"},
  };
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    host.setParameter(2, c.gain);
    EXPECT_EQ(host.getParameter(2), c.gain) << "stored unchanged, not clamped";
    Marked buffer;
    host.dispatch(effGetParamDisplay, 2, 0, buffer.bytes);
    EXPECT_STREQ(buffer.bytes, c.display);
    EXPECT_LE(std::strlen(buffer.bytes), 8u);
    // An ASSERT in place of an EXPECT ends the test at the first overwritten byte, so one overrun
    // does not print a failure for every byte.
    for (std::size_t i = kParamBuffer; i < sizeof buffer.bytes; ++i)
      ASSERT_EQ(buffer.bytes[i], '#');
  }
}

// A NaN comes back with its own bits: signalling, with a payload, negative.
// (Passed through a double it would come back quieted.)
TEST(GainParameter, ANaNIsStoredBitForBit) {
  Host host;
  // In order: a positive signalling NaN with a payload, a positive quiet one with a payload, a
  // negative quiet one and a negative signalling one. The check compares integers because a NaN is
  // unequal even to itself.
  for (std::uint32_t bits : {0x7fa00001u, 0x7fc00123u, 0xffc00000u, 0xff800001u}) {
    SCOPED_TRACE(bits);
    host.setParameter(2, std::bit_cast<float>(bits));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(host.getParameter(2)), bits);
  }
}

TEST(GainParameter, OtherIndicesAreInert) {
  Host host;
  host.setParameter(2, 0.25f);
  // Both neighbours of Gain, a negative index, the smallest int32 and one far too large. The
  // smallest int32 is written as a subtraction because 2147483648 does not fit an int.
  for (int32 index : {0, 1, 3, -1, -2147483647 - 1, 1000}) {
    SCOPED_TRACE(index);
    host.setParameter(index, 0.7f);
    // The 0.7 just set must be dropped, not kept for that index, and it must not reach Gain
    // either.
    EXPECT_EQ(host.getParameter(index), 0.0f);
    EXPECT_EQ(host.getParameter(2), 0.25f);
    for (int32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
      Marked buffer;
      host.dispatch(opcode, index, 0, buffer.bytes);
      EXPECT_TRUE(buffer.untouched()) << opcode;
    }
  }
}

TEST(GainParameter, HostChangesAreNotReportedBack) {
  Host host;
  // Drops what the effect called while it was being created, so the count covers only the changes
  // below.
  host.clearCalls();
  host.setParameter(2, 0.5f);
  // Program 4 still has Gain 0, so this switch changes the value a host reads from 0.5 to 0. Even
  // such an indirect change must not send audioMasterAutomate.
  host.dispatch(effSetProgram, 0, 4);
  host.dispatch(effSetProgram, 0, 0);
  EXPECT_EQ(host.callCount(audioMasterAutomate), 0u);
}

TEST(ProgramBank, ANewEffect) {
  Host host;
  EXPECT_EQ(host.dispatch(effGetProgram), 0);
  // The two queries differ on purpose: the current program's name carries its number, while the
  // indexed query gives the bare stored name.
  EXPECT_EQ(host.text(effGetProgramName, 0, kVstMaxProgNameLen), "Init 1");
  char name[kVstMaxProgNameLen] = {};
  EXPECT_EQ(host.dispatch(effGetProgramNameIndexed, 5, 0, name), 1);
  EXPECT_STREQ(name, "Init");
  // The bank holds programs 0 to 15, so 16 is the first index past its end. A refused index
  // answers 0 and writes nothing, not even a terminating zero.
  for (int32 index : {16, -1, 100}) {
    SCOPED_TRACE(index);
    Marked buffer;
    EXPECT_EQ(host.dispatch(effGetProgramNameIndexed, index, 0, buffer.bytes), 0);
    EXPECT_TRUE(buffer.untouched());
  }
}

TEST(ProgramBank, EveryProgramIsNumberedWhileItIsInit) {
  Host host;
  for (int32 program = 0; program < 16; ++program) {
    host.dispatch(effSetProgram, 0, program);
    EXPECT_EQ(host.dispatch(effGetProgram), program);
    EXPECT_EQ(host.text(effGetProgramName, 0, kVstMaxProgNameLen),
              "Init " + std::to_string(program + 1));
  }
}

// Gain belongs to the program, so setParameter writes to the current one and a switch brings back
// the value stored there. The final display follows from 0.75 times 24, which is 18.
TEST(ProgramBank, EachProgramKeepsItsGain) {
  Host host;
  host.setParameter(2, 0.5f);
  host.dispatch(effSetProgram, 0, 1);
  EXPECT_EQ(host.getParameter(2), 0.0f);
  host.setParameter(2, 0.75f);
  host.dispatch(effSetProgram, 0, 0);
  EXPECT_EQ(host.getParameter(2), 0.5f);
  host.dispatch(effSetProgram, 0, 1);
  EXPECT_EQ(host.getParameter(2), 0.75f);
  EXPECT_EQ(host.text(effGetParamDisplay, 2, kParamBuffer), "18");
}

TEST(ProgramBank, NumbersOutsideTheBankChangeNothing) {
  Host host;
  // Starting from program 3 with a nonzero Gain makes a fall back to program 0, or to a program
  // still at Gain 0, visible in the checks below.
  host.dispatch(effSetProgram, 0, 3);
  host.setParameter(2, 0.5f);
  for (intptr program :
       {intptr{16}, intptr{-1}, intptr{1000}, intptr{-2147483648LL}, intptr{0x100000003LL}}) {
    SCOPED_TRACE(program);
    host.dispatch(effSetProgram, 0, program);
    EXPECT_EQ(host.dispatch(effGetProgram), 3);
    EXPECT_EQ(host.getParameter(2), 0.5f);
  }
}

TEST(ProgramBank, Names) {
  struct Case {
    std::string set;
    std::string shown;    // by effGetProgramName while current
    std::string indexed;  // by effGetProgramNameIndexed
  };
  // Only a name that is exactly "Init" gets a number when shown, here 3 for program index 2.
  // Another case or a trailing space makes it an ordinary name, and an empty name stays empty.
  const Case cases[] = {
      {"Bass", "Bass", "Bass"},
      {"Init", "Init 3", "Init"},
      {"init", "init", "init"},
      {"Init ", "Init ", "Init "},
      {"Init 3", "Init 3", "Init 3"},
      {"", "", ""},
      {std::string(23, 'a'), std::string(23, 'a'), std::string(23, 'a')},
      // Longer names are cut to the 23 characters the field holds.
      {std::string(24, 'b'), std::string(23, 'b'), std::string(23, 'b')},
      {std::string(200, 'c'), std::string(23, 'c'), std::string(23, 'c')},
  };
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    host.dispatch(effSetProgram, 0, 2);
    // The dispatcher takes a pointer to non-const data, so it gets a copy of the name, not the
    // const case.
    std::string text = c.set;
    host.dispatch(effSetProgramName, 0, 0, text.data());
    EXPECT_EQ(host.text(effGetProgramName, 0, kVstMaxProgNameLen), c.shown);
    // Eight marked bytes past the name field reveal a write beyond it.
    char indexed[kVstMaxProgNameLen + 8];
    std::memset(indexed, '#', sizeof indexed);
    EXPECT_EQ(host.dispatch(effGetProgramNameIndexed, 2, 0, indexed), 1);
    EXPECT_EQ(std::string(indexed), c.indexed);
    for (std::size_t i = kVstMaxProgNameLen; i < sizeof indexed; ++i) ASSERT_EQ(indexed[i], '#');
    // Leaving the program and coming back shows that the name is stored with the program and not
    // only as the current text.
    host.dispatch(effSetProgram, 0, 5);
    host.dispatch(effSetProgram, 0, 2);
    EXPECT_EQ(host.text(effGetProgramName, 0, kVstMaxProgNameLen), c.shown);
  }
  // Other programs are untouched.
  host.dispatch(effSetProgram, 0, 5);
  EXPECT_EQ(host.text(effGetProgramName, 0, kVstMaxProgNameLen), "Init 6");
}

TEST(ProgramBank, AnUnterminatedNameIsReadNoFurtherThanTheField) {
  Host host;
  // 24 bytes without a zero, at the very end of a heap block: reading a
  // 25th byte would show under AddressSanitizer.
  auto raw = std::make_unique<char[]>(kVstMaxProgNameLen);
  std::memset(raw.get(), 'z', kVstMaxProgNameLen);
  host.dispatch(effSetProgramName, 0, 0, raw.get());
  // Of the 24 bytes given, 23 are kept, because the field's last byte goes to the terminating
  // zero.
  EXPECT_EQ(host.text(effGetProgramName, 0, kVstMaxProgNameLen), std::string(23, 'z'));
}
