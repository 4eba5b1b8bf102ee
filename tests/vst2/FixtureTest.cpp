// The VST 2.4 effect keeps no chunk (effGetChunk answers 0), so a host
// stores the bank itself: the current program, and each program's name and
// Gain as the effect reports them. tests/fixtures/vst2.bank is what a host
// stored from today's build; a new effect must take it back the way hosts
// restore it and report every value unchanged.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "Fixtures.h"
#include "TestHost.h"

using namespace qorv::vst2;
using testhost::Host;

namespace {

constexpr char kFixture[] = "vst2.bank";
constexpr int32 kGain = 2;
constexpr int32 kPrograms = 16;

struct Program {
  int32 index;
  float gain;
  const char* name;
};
// Every program not listed keeps Gain 0 and "Init"; program 3 is current.
// The effect stores any Gain unchanged, whole decibels or not, and the
// longest name fills its field.
constexpr int32 kCurrent = 3;
constexpr Program kEdited[] = {{1, 0.3f, "Warm Bus"},
                               {7, 1.0f, "Ceiling"},
                               {12, 0.125f, "Twenty-three characters"},
                               {3, 17.0f / 24.0f, "Loud Mix"}};

Program expected(int32 index) {
  for (const Program& p : kEdited)
    if (p.index == index) return p;
  return {index, 0.0f, "Init"};
}

// One line for the current program, then one per program: its index, the
// bits of its Gain in hex (exact, unlike decimals) and its name to the end
// of the line.
std::string capture(Host& host) {
  const auto current = static_cast<int32>(host.dispatch(effGetProgram));
  std::string text = "current " + std::to_string(current) + "\n";
  for (int32 i = 0; i < kPrograms; ++i) {
    host.dispatch(effSetProgram, 0, i);
    char bits[16];
    std::snprintf(bits, sizeof bits, "%08x",
                  std::bit_cast<std::uint32_t>(host.getParameter(kGain)));
    text += "program " + std::to_string(i) + " " + bits + " " +
            host.text(effGetProgramNameIndexed, i) + "\n";
  }
  host.dispatch(effSetProgram, 0, current);
  return text;
}

// As hosts restore a bank without chunks: each program chosen, named and
// given its Gain, then the current program chosen.
void restore(Host& host, const std::string& text) {
  std::istringstream in(text);
  std::string word;
  int32 current = -1;
  ASSERT_TRUE(in >> word >> current && word == "current");
  int32 index = 0;
  std::string bits, name;
  while (in >> word >> index >> bits && word == "program") {
    in.get();  // the space before the name
    std::getline(in, name);
    host.dispatch(effSetProgram, 0, index);
    host.dispatch(effSetProgramName, 0, 0, name.data());
    host.setParameter(
        kGain, std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(bits, nullptr, 16))));
  }
  host.dispatch(effSetProgram, 0, current);
}

std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

TEST(Vst2Fixture, ANewEffectTakesTheStoredBankAndReportsItUnchanged) {
  const std::string fixture = asText(fixtures::read(kFixture));
  Host host;
  void* chunk = nullptr;
  ASSERT_EQ(host.dispatch(effGetChunk, 0, 0, &chunk), 0) << "a chunk would be what hosts store";
  restore(host, fixture);

  EXPECT_EQ(host.dispatch(effGetProgram), kCurrent);
  EXPECT_EQ(host.getParameter(kGain), 17.0f / 24.0f);
  EXPECT_EQ(host.text(effGetProgramName), "Loud Mix");
  EXPECT_EQ(host.text(effGetParamDisplay, kGain), "17");
  for (int32 i = 0; i < kPrograms; ++i) {
    SCOPED_TRACE(i);
    const Program p = expected(i);
    EXPECT_EQ(host.text(effGetProgramNameIndexed, i), p.name);
    host.dispatch(effSetProgram, 0, i);
    EXPECT_EQ(host.getParameter(kGain), p.gain);
  }
  host.dispatch(effSetProgram, 0, kCurrent);
  EXPECT_EQ(capture(host), fixture);
}

// The generator (tests/fixtures/README.md): the edits a user makes through
// the host's program menu and Gain, program 3 last; then what the host
// stores.
TEST(Vst2Fixture, DISABLED_Make) {
  Host host;
  for (const Program& p : kEdited) {
    host.dispatch(effSetProgram, 0, p.index);
    host.dispatch(effSetProgramName, 0, 0, const_cast<char*>(p.name));
    host.setParameter(kGain, p.gain);
  }
  const std::string text = capture(host);
  fixtures::write(kFixture, {text.begin(), text.end()});
}
