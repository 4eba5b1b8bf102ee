/*
 * Checks how a program bank stores names, cuts them to size and shows them, and which indices
 * count as programs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Programs.h"

namespace {

TEST(ProgramBank, NamesAsAUserSeesThem) {
  qorv::ProgramBank bank;
  char text[qorv::kProgramNameSize];
  struct Case {
    const char* stored;
    const char* shown;
  };
  // Only the exact text "Init" gets a number, index 3 plus 1; another case or a trailing space
  // makes it an ordinary name.
  for (const Case& c : {Case{"Init", "Init 4"}, Case{"init", "init"}, Case{"Init ", "Init "},
                        Case{"Bass", "Bass"}, Case{"", ""}}) {
    SCOPED_TRACE(c.stored);
    bank.setName(3, c.stored);
    bank.displayName(3, text);
    EXPECT_STREQ(text, c.shown);
  }
}

TEST(ProgramBank, LongNamesAreCutAndNullChangesNothing) {
  qorv::ProgramBank bank;
  const std::string longName(40, 'x');
  bank.setName(0, longName.c_str());
  EXPECT_EQ(std::string(bank[0].name), std::string(23, 'x'));
  bank.setName(0, nullptr);
  EXPECT_EQ(std::strlen(bank[0].name), 23u);
  EXPECT_STREQ(bank[15].name, "Init");
  EXPECT_FALSE(qorv::ProgramBank::isProgram(16));
  EXPECT_FALSE(qorv::ProgramBank::isProgram(-1));
}

}  // namespace
