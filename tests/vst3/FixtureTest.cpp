// The component state that today's build saves, kept in tests/fixtures: a
// new instance must take it as a host hands it over (component, then
// controller) and save the very same bytes.
#include <gtest/gtest.h>

#include <string>

#include "Fixtures.h"
#include "Vst3Host.h"

using namespace vst3host;
namespace v = qorv::vst3;

namespace {

constexpr char kFixture[] = "vst3.state";

struct Program {
  int index;
  int db;
};
// Every program not listed keeps 0 dB; program 3 is current. VST 3 offers
// no renaming, so every name is the numbered "Init".
constexpr int kCurrent = 3;
constexpr Program kEdited[] = {{1, 9}, {7, 24}, {12, 3}, {3, 17}};

double gainOf(int db) { return db / 24.0; }
double programOf(int index) { return index / 15.0; }

int dbOf(int index) {
  for (const Program& p : kEdited)
    if (p.index == index) return p.db;
  return 0;
}

// The controller's value as its host shows it: whole decibels, a program
// number. (The bank keeps Gain as a float, so the normalized value is not
// always db / 24 to the last bit of a double.)
double plain(Instance& p, v::ParamID id) {
  return p.controller->normalizedParamToPlain(id, p.controller->getParamNormalized(id));
}

v::ProgramListID programList(Instance& p) {
  v::ProgramListInfo list{};
  EXPECT_EQ(p.units->getProgramListInfo(0, &list), v::kResultOk);
  return list.id;
}

}  // namespace

TEST(Vst3Fixture, ANewInstanceTakesTodaysStateAndSavesTheSameBytes) {
  const std::vector<std::uint8_t> fixture = fixtures::read(kFixture);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    Instance p(module());
    ASSERT_EQ(p.setState(fixture, chunk), v::kResultOk);
    MemoryStream stream(fixture, chunk);
    ASSERT_EQ(p.controller->setComponentState(&stream), v::kResultOk);
    EXPECT_EQ(p.getState(), fixture);

    EXPECT_EQ(plain(p, kGainId), 17.0);
    EXPECT_EQ(plain(p, kProgramId), kCurrent);
    const v::ProgramListID list = programList(p);
    for (int i = 0; i < 16; ++i) {
      SCOPED_TRACE(i);
      v::String128 name{};
      ASSERT_EQ(p.units->getProgramName(list, i, name), v::kResultOk);
      EXPECT_EQ(ascii(name), "Init " + std::to_string(i + 1));
      // A program chosen in the controller shows its own Gain.
      ASSERT_EQ(p.controller->setParamNormalized(kProgramId, programOf(i)), v::kResultOk);
      EXPECT_EQ(plain(p, kGainId), dbOf(i));
    }
  }
}

// The generator (tests/fixtures/README.md): each program chosen through
// ParamID 1000 and its Gain set through ParamID 2 in process, as a host's
// automation does, program 3 last.
TEST(Vst3Fixture, DISABLED_Make) {
  Instance p(module());
  ASSERT_TRUE(p.activate());
  for (const Program& edit : kEdited) {
    ParameterChanges changes;
    changes.add(kProgramId, 0, programOf(edit.index));
    changes.add(kGainId, 1, gainOf(edit.db));
    ASSERT_EQ(p.process(nullptr, nullptr, 0, &changes), v::kResultOk);
  }
  p.deactivate();
  fixtures::write(kFixture, p.getState());
}
