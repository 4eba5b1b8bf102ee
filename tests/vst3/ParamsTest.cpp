// The controller's side: the two parameters as hosts list and show them,
// the program list, and values set by the host, which never call back.
#include <gtest/gtest.h>

#include <cmath>

#include "GainDb.h"
#include "Vst3Host.h"

using namespace vst3host;
namespace v = qorv::vst3;

namespace {

// Returns the display text the controller gives for a normalized value. The check is EXPECT
// because ASSERT only works in functions returning void; the buffer starts zeroed, so it is a
// terminated string even if the call writes nothing.
std::string text(v::IEditController* c, v::ParamID id, double value) {
  v::String128 s{};
  EXPECT_EQ(c->getParamStringByValue(id, value, s), v::kResultOk);
  return ascii(s);
}

}  // namespace

TEST(Vst3Params, GainAndTheProgramSelectorAsHostsListThem) {
  Instance p(module());
  ASSERT_EQ(p.controller->getParameterCount(), 2);
  v::ParameterInfo gain{};
  ASSERT_EQ(p.controller->getParameterInfo(0, &gain), v::kResultOk);
  EXPECT_EQ(gain.id, kGainId);
  EXPECT_EQ(ascii(gain.title), "Gain");
  EXPECT_EQ(ascii(gain.units), "dB");
  // Counts the steps between values, not the values: 24 steps make the 25 settings from 0 to 24
  // dB.
  EXPECT_EQ(gain.stepCount, 24);
  EXPECT_EQ(gain.defaultNormalizedValue, 0.0);
  EXPECT_EQ(gain.unitId, v::kRootUnitId);
  EXPECT_EQ(gain.flags, v::kCanAutomate);

  v::ParameterInfo program{};
  ASSERT_EQ(p.controller->getParameterInfo(1, &program), v::kResultOk);
  EXPECT_EQ(program.id, kProgramId);
  EXPECT_EQ(ascii(program.title), "Program");
  // 15 steps for 16 programs, so program k sits at the normalized value k / 15.
  EXPECT_EQ(program.stepCount, 15);
  EXPECT_EQ(program.unitId, v::kRootUnitId);
  EXPECT_EQ(program.flags, v::kIsProgramChange | v::kIsList);

  // With two parameters the valid indexes are 0 and 1, so one past the end, a negative index and a
  // null target must all be refused.
  EXPECT_NE(p.controller->getParameterInfo(2, &gain), v::kResultOk);
  EXPECT_NE(p.controller->getParameterInfo(-1, &gain), v::kResultOk);
  EXPECT_NE(p.controller->getParameterInfo(0, nullptr), v::kResultOk);
}

TEST(Vst3Params, GainMeansWhatItMeansToTheVstPlugin) {
  Instance p(module());
  v::IEditController* c = p.controller;
  // Ardour's range: plain values of normalized 0 and 1.
  EXPECT_EQ(c->normalizedParamToPlain(kGainId, 0.0), 0.0);
  EXPECT_EQ(c->normalizedParamToPlain(kGainId, 1.0), 24.0);
  // Every step both ways, and between steps the VST 2.4 plug-in's rule
  // (the float value times 24, rounded half up), not the double's.
  for (int db = 0; db <= 24; ++db) {
    // A whole decibel must survive the trip exactly: 6 becomes 0.25, which must read back as 6 and
    // show as "6 dB". EXPECT_EQ on doubles leaves no tolerance here.
    const double n = c->plainParamToNormalized(kGainId, db);
    EXPECT_EQ(c->normalizedParamToPlain(kGainId, n), db);
    EXPECT_EQ(text(c, kGainId, n), std::to_string(db) + " dB");
  }
  // The two middle values straddle the first rounding point, 0.5 / 24: 0.0208333 times 24 is just
  // under 0.5 and gives 0 dB, 0.0208334 is just over and gives 1 dB.
  for (double n : {0.0, 0.02, 0.0208333, 0.0208334, 0.3, 0.5, 0.71, 0.99, 1.0}) {
    // The value is narrowed to float before rounding, so the expectation follows the float rule
    // even where the double would round the other way.
    const int db = qorv::gainDbOf(static_cast<float>(n));
    EXPECT_EQ(c->normalizedParamToPlain(kGainId, n), db) << n;
    EXPECT_EQ(text(c, kGainId, n), std::to_string(db) + " dB") << n;
  }
  // Out of range or not a number: the ends, never beyond.
  EXPECT_EQ(c->normalizedParamToPlain(kGainId, 7.0), 24.0);
  EXPECT_EQ(c->normalizedParamToPlain(kGainId, -1.0), 0.0);
  EXPECT_EQ(c->plainParamToNormalized(kGainId, 99.0), 1.0);
  // NaN equals nothing, itself included, so this comparison also fails if a NaN comes back.
  EXPECT_EQ(c->plainParamToNormalized(kGainId, std::nan("")), 0.0);

  // Typed text becomes decibels over 24, so "12" gives 0.5 with or without its unit. " 6db" adds a
  // leading space and a lower-case unit, and "30" is held to the top at 1.0 instead of being
  // refused.
  const struct {
    const char* typed;
    double expected;  // normalized; < 0: refused
  } typed[] = {{"12", 0.5}, {"12 dB", 0.5}, {" 6db", 0.25}, {"30", 1.0}, {"", -1}, {"loud", -1}};
  for (const auto& t : typed) {
    std::vector<v::char16> s = utf16(t.typed);
    // No row expects -7, so a call that answers kResultOk without writing a value fails the
    // comparison below.
    double value = -7.0;
    const v::tresult r = c->getParamValueByString(kGainId, s.data(), &value);
    if (t.expected < 0) {
      EXPECT_NE(r, v::kResultOk) << t.typed;
    } else {
      EXPECT_EQ(r, v::kResultOk) << t.typed;
      EXPECT_EQ(value, t.expected) << t.typed;
    }
  }
  // A no-break space stands between number and unit, unlike the plain space accepted above. The
  // closing 0 is needed because only a pointer is passed, with no length.
  std::vector<v::char16> nonAscii{u'1', u'2', u'\u00A0', u'd', u'B', 0};
  double value = 0.0;
  EXPECT_NE(c->getParamValueByString(kGainId, nonAscii.data(), &value), v::kResultOk);
  EXPECT_NE(c->getParamValueByString(kGainId, nullptr, &value), v::kResultOk);
  // The temporary from utf16 lives until the end of the full expression, so its data pointer stays
  // valid for the whole call.
  EXPECT_NE(c->getParamValueByString(kGainId, utf16("12").data(), nullptr), v::kResultOk);
  EXPECT_NE(c->getParamValueByString(77, utf16("12").data(), &value), v::kResultOk);
  v::String128 s{};
  EXPECT_NE(c->getParamStringByValue(77, 0.5, s), v::kResultOk);
}

TEST(Vst3Params, TheHostsValuesStayTheControllersAndNeverCallBack) {
  Instance p(module());
  v::IEditController* c = p.controller;
  EXPECT_EQ(c->getParamNormalized(kGainId), 0.0);
  EXPECT_EQ(c->getParamNormalized(kProgramId), 0.0);
  EXPECT_EQ(c->setParamNormalized(kGainId, 0.5), v::kResultOk);
  EXPECT_EQ(c->getParamNormalized(kGainId), 0.5);
  // Neither a NaN nor an unknown id may be taken, and the 0.5 stored before must still be there
  // afterwards.
  EXPECT_NE(c->setParamNormalized(kGainId, std::nan("")), v::kResultOk);
  EXPECT_NE(c->setParamNormalized(55, 0.5), v::kResultOk);
  EXPECT_EQ(c->getParamNormalized(kGainId), 0.5);

  // A program's Gain becomes the controller's when the host selects it.
  ASSERT_TRUE(p.activate());
  // A Gain point belongs to the program current at its offset, so the order of these three decides
  // which program gets which value: 0.5 * 24 = 12 and 0.75 * 24 = 18.
  ParameterChanges changes;
  changes.add(kGainId, 0, 0.5);            // program 0: 12 dB
  changes.add(kProgramId, 1, 3.0 / 15.0);  // program 3 …
  changes.add(kGainId, 2, 0.75);           // … 18 dB
  // Null buffers and zero frames: the call carries parameter changes and no audio.
  ASSERT_EQ(p.process(nullptr, nullptr, 0, &changes), v::kResultOk);
  EXPECT_EQ(c->setParamNormalized(kProgramId, 3.0 / 15.0), v::kResultOk);
  EXPECT_EQ(c->getParamNormalized(kProgramId), 3.0 / 15.0);
  // The controller was never given 0.75 itself; it takes the value from program 3, where process
  // put it.
  EXPECT_EQ(c->normalizedParamToPlain(kGainId, c->getParamNormalized(kGainId)), 18.0);
  EXPECT_EQ(c->setParamNormalized(kProgramId, 0.0), v::kResultOk);
  EXPECT_EQ(c->normalizedParamToPlain(kGainId, c->getParamNormalized(kGainId)), 12.0);
  // Indexes count from 0 and names from 1: 3/15 is index 3, shown as "Init 4". The text must lead
  // back to the same value.
  EXPECT_EQ(text(c, kProgramId, 3.0 / 15.0), "Init 4");
  double program = -1.0;
  EXPECT_EQ(c->getParamValueByString(kProgramId, utf16("Init 4").data(), &program), v::kResultOk);
  EXPECT_EQ(program, 3.0 / 15.0);
  // The names end at "Init 16", so this one belongs to no program.
  EXPECT_NE(c->getParamValueByString(kProgramId, utf16("Init 17").data(), &program), v::kResultOk);
  EXPECT_EQ(c->normalizedParamToPlain(kProgramId, 1.0), 15.0);
  EXPECT_EQ(c->plainParamToNormalized(kProgramId, 5.0), 5.0 / 15.0);

  // Covers the whole test: the host already knows the values it set, so none may be reported back
  // to it.
  EXPECT_TRUE(p.handler.calls().empty());
}

TEST(Vst3Params, SixteenProgramsAsOneListOnTheRootUnit) {
  Instance p(module());
  v::IUnitInfo* u = p.units;
  ASSERT_EQ(u->getUnitCount(), 1);
  v::UnitInfo unit{};
  ASSERT_EQ(u->getUnitInfo(0, &unit), v::kResultOk);
  EXPECT_EQ(unit.id, v::kRootUnitId);
  EXPECT_EQ(unit.parentUnitId, v::kNoParentUnitId);
  EXPECT_EQ(ascii(unit.name), "Root");
  EXPECT_NE(u->getUnitInfo(1, &unit), v::kResultOk);
  EXPECT_NE(u->getUnitInfo(0, nullptr), v::kResultOk);

  ASSERT_EQ(u->getProgramListCount(), 1);
  v::ProgramListInfo list{};
  ASSERT_EQ(u->getProgramListInfo(0, &list), v::kResultOk);
  // The unit refers to its program list by this id; a mismatch would leave a host unable to tie
  // the two together.
  EXPECT_EQ(list.id, unit.programListId);
  EXPECT_EQ(list.programCount, 16);
  EXPECT_NE(u->getProgramListInfo(1, &list), v::kResultOk);
  for (int i = 0; i < 16; ++i) {
    v::String128 name{};
    ASSERT_EQ(u->getProgramName(list.id, i, name), v::kResultOk);
    EXPECT_EQ(ascii(name), "Init " + std::to_string(i + 1));
  }
  v::String128 name{};
  // The valid indexes are 0 to 15, and only under the list's own id.
  EXPECT_NE(u->getProgramName(list.id, 16, name), v::kResultOk);
  EXPECT_NE(u->getProgramName(list.id, -1, name), v::kResultOk);
  EXPECT_NE(u->getProgramName(list.id + 1, 0, name), v::kResultOk);
  EXPECT_EQ(u->hasProgramPitchNames(list.id, 0), v::kResultFalse);
  EXPECT_EQ(u->getSelectedUnit(), v::kRootUnitId);
  // Starts at an id the test does not expect, so the check below shows that the call really wrote
  // the root unit.
  v::UnitID byBus = -5;
  EXPECT_EQ(u->getUnitByBus(v::kAudio, v::kInput, 0, 0, &byBus), v::kResultOk);
  EXPECT_EQ(byBus, v::kRootUnitId);
}

TEST(Vst3Params, CreatesOneEditorViewAtATimeOrNone) {
  Instance p(module());
  // An unknown view name and a null one give no view, whether or not the build has an editor; that
  // is why they come before the skip.
  EXPECT_EQ(p.controller->createView("other"), nullptr);
  EXPECT_EQ(p.controller->createView(nullptr), nullptr);
  v::IPlugView* view = p.controller->createView("editor");
  if (view == nullptr) GTEST_SKIP() << "a build without the editor";
  // The first view is still held, so a second request must get null.
  EXPECT_EQ(p.controller->createView("editor"), nullptr);
  // Releasing the view makes room for the next one; without this the request below would be
  // refused as well.
  view->release();
  v::IPlugView* again = p.controller->createView("editor");
  ASSERT_NE(again, nullptr);
  again->release();
}

#if !defined(_WIN32)  // run loops are Linux hosts'
TEST(Vst3Params, AfterAProgramChangeTheHostIsAskedToReReadValuesFromItsRunLoop) {
  RunLoop loop;
  {
    // The inner scope destroys the instance before the loop, so the checks after it see what
    // teardown left behind.
    Instance p(module(), &loop);
    ASSERT_EQ(loop.timers.size(), 1u);
    loop.fireTimers();
    EXPECT_TRUE(p.handler.calls().empty());  // nothing changed yet
    // Inside setParamNormalized nothing calls the host; the next tick does, once.
    EXPECT_EQ(p.controller->setParamNormalized(kProgramId, 4.0 / 15.0), v::kResultOk);
    EXPECT_TRUE(p.handler.calls().empty());
    // Fired twice on purpose: the first tick reports the change, and the second must add nothing,
    // which leaves exactly one call.
    loop.fireTimers();
    loop.fireTimers();
    const std::vector<HandlerCall> calls = p.handler.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, HandlerCall::Restart);
    EXPECT_EQ(calls[0].value, v::kParamValuesChanged);
    // The same program again changes nothing.
    p.handler.clear();
    EXPECT_EQ(p.controller->setParamNormalized(kProgramId, 4.0 / 15.0), v::kResultOk);
    loop.fireTimers();
    EXPECT_TRUE(p.handler.calls().empty());
  }
  // Taken down: the timer is gone and the run loop let go.
  EXPECT_TRUE(loop.timers.empty());
  // Each reference taken on the run loop must have been given back by now.
  EXPECT_EQ(loop.held(), 0);
}
#endif
