// Qorv Lookahead beside Qorv in the one module, as a host meets it: the
// factory's two classes, each one's parameters as hosts list and show them,
// the latency for the rate and the host asked to re-read it, and saved
// state that round-trips and is refused by the other plug-in.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "BankState.h"
#include "Description.h"
#include "Instance.h"
#include "Vst3Host.h"

using namespace vst3host;
namespace v = qorv::vst3;

namespace {

// Goes through the controller as a host does, into a zeroed buffer, so a refused call fails the
// test here and still leaves defined text to return. EXPECT is used because gtest's ASSERT macros
// need a function that returns void.
std::string text(v::IEditController* c, v::ParamID id, double value) {
  v::String128 s{};
  EXPECT_EQ(c->getParamStringByValue(id, value, s), v::kResultOk) << id << " " << value;
  return ascii(s);
}

// The latency the core answers for a rate: the figure the plug-in must give.
std::uint32_t coreLatency(double rate) {
  // A second core, prepared outside the plug-in, gives the expected figure. Its block size of 512
  // differs from the 4096 and 1024 used by tests that compare against it, so those comparisons
  // also require a latency that does not depend on block size.
  qorv::Instance core(qorv::lookaheadDescription());
  EXPECT_TRUE(core.prepare(rate, 512));
  return core.latency();
}

// Pairs the name a host shows with the class id it creates the plug-in by.
struct Class {
  const char* name;
  const v::Uid* cid;
};
// The order is the factory's own: the first test uses the position here as the factory's class
// index, so the two must change together.
const Class kClasses[] = {{"Qorv", &kQorvCid}, {"Qorv Lookahead", &kLookaheadCid}};

}  // namespace

TEST(Vst3Lookahead, TheFactoryListsBothClassesAndMakesEach) {
  Module module;
  ASSERT_TRUE(module.loaded()) << module.error();
  v::IPluginFactory3* f3 = module.factory3();
  ASSERT_NE(f3, nullptr);
  ASSERT_EQ(f3->countClasses(), 2);
  for (v::int32 i = 0; i < 2; ++i) {
    const Class& c = kClasses[i];
    SCOPED_TRACE(c.name);
    v::PClassInfo c1{};
    ASSERT_EQ(f3->getClassInfo(i, &c1), v::kResultOk);
    // Class ids are 16 raw bytes that may contain zeros, hence memcmp and not a string comparison.
    EXPECT_EQ(std::memcmp(c1.cid, c.cid->bytes, 16), 0);
    EXPECT_STREQ(c1.category, "Audio Module Class");
    EXPECT_STREQ(c1.name, c.name);
    EXPECT_EQ(c1.cardinality, v::kManyInstances);
    v::PClassInfo2 c2{};
    ASSERT_EQ(f3->getClassInfo2(i, &c2), v::kResultOk);
    EXPECT_EQ(std::memcmp(c2.cid, c.cid->bytes, 16), 0);
    EXPECT_STREQ(c2.name, c.name);
    EXPECT_STREQ(c2.vendor, "Tellvane");
    EXPECT_STREQ(c2.subCategories, "Fx|Dynamics|Surround");
    EXPECT_STREQ(c2.version, QORV_VERSION);
    EXPECT_EQ(c2.classFlags, 0u);
    v::PClassInfoW cw{};
    ASSERT_EQ(f3->getClassInfoUnicode(i, &cw), v::kResultOk);
    EXPECT_EQ(std::memcmp(cw.cid, c.cid->bytes, 16), 0);
    // The wide class info holds its name in 64 units, shorter than the String128 that ascii reads
    // elsewhere, so the length is passed.
    EXPECT_EQ(ascii(cw.name, 64), c.name);
    EXPECT_STREQ(cw.subCategories, "Fx|Dynamics|Surround");

    // Made by its class id, the object is that plug-in: its parameters
    // are its own.
    Instance p(module, nullptr, *c.cid);
    // Qorv has Gain and Program; the Lookahead has Ceiling between them. A factory that made the
    // same object for both ids would fail one of the two passes.
    EXPECT_EQ(p.controller->getParameterCount(), i == 0 ? 2 : 3);
  }
  // Gives back the reference that came with the factory3 pointer.
  f3->release();
}

TEST(Vst3Lookahead, ParametersAsHostsListThem) {
  const struct {
    const v::Uid* cid;
    v::int32 index;
    v::ParamID id;
    const char* title;
    const char* units;
    // One less than the number of settings: 24 is 0 to 24 dB in whole dB, 15 is sixteen programs,
    // and 61 is sixty-two Ceiling settings.
    v::int32 stepCount;
    // Compared exactly below, so it is written as the same division the grid uses: Ceiling setting
    // 50 of 61, which reads -1.0 dBTP.
    double defaultValue;
    v::int32 flags;
  } rows[] = {
      {&kQorvCid, 0, kGainId, "Gain", "dB", 24, 0.0, v::kCanAutomate},
      {&kQorvCid, 1, kProgramId, "Program", "", 15, 0.0, v::kIsProgramChange | v::kIsList},
      {&kLookaheadCid, 0, kLookaheadGainId, "Gain", "dB", 24, 0.0, v::kCanAutomate},
      {&kLookaheadCid, 1, kCeilingId, "Ceiling", "dBTP", 61, 50.0 / 61.0,
       v::kCanAutomate | v::kIsList},
      {&kLookaheadCid, 2, kProgramId, "Program", "", 15, 0.0, v::kIsProgramChange | v::kIsList},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.title) + (r.cid == &kQorvCid ? " of Qorv" : " of the Lookahead"));
    // A fresh instance for each row, so the check of the current value sees an untouched default.
    Instance p(module(), nullptr, *r.cid);
    v::ParameterInfo info{};
    ASSERT_EQ(p.controller->getParameterInfo(r.index, &info), v::kResultOk);
    EXPECT_EQ(info.id, r.id);
    EXPECT_EQ(ascii(info.title), r.title);
    EXPECT_EQ(ascii(info.shortTitle), r.title);
    EXPECT_EQ(ascii(info.units), r.units);
    EXPECT_EQ(info.stepCount, r.stepCount);
    EXPECT_EQ(info.defaultNormalizedValue, r.defaultValue);
    EXPECT_EQ(info.unitId, v::kRootUnitId);
    EXPECT_EQ(info.flags, r.flags);
    // A new instance plays the default.
    EXPECT_EQ(p.controller->getParamNormalized(r.id), r.defaultValue);
  }
  Instance p(module(), nullptr, kLookaheadCid);
  v::ParameterInfo info{};
  // The Lookahead's indexes run from 0 to 2, so 3 is the first one past the end.
  EXPECT_NE(p.controller->getParameterInfo(3, &info), v::kResultOk);
  // Qorv's Gain id is no parameter of the Lookahead, nor the Lookahead's
  // Ceiling one of Qorv.
  v::String128 s{};
  EXPECT_NE(p.controller->getParamStringByValue(kGainId, 0.5, s), v::kResultOk);
  EXPECT_NE(p.controller->setParamNormalized(kGainId, 0.5), v::kResultOk);
  // With no class id given, Instance makes Qorv.
  Instance q(module());
  EXPECT_NE(q.controller->getParamStringByValue(kCeilingId, 0.5, s), v::kResultOk);
  EXPECT_NE(q.controller->getParamStringByValue(kLookaheadGainId, 0.5, s), v::kResultOk);
}

TEST(Vst3Lookahead, ValuesAsTextAndBackAndAsPlainValues) {
  // What each value reads as; shown texts read back to the same value.
  const struct {
    const v::Uid* cid;
    v::ParamID id;
    double normalized;
    const char* shown;
    // The plain value is the step number, not always the figure shown. For Gain the two agree; a
    // Ceiling step s reads -6.0 + s / 10, so 45 reads -1.5 and 60 reads 0.0, while the last step,
    // 61, leaves the scale and reads Off.
    double plain;
  } shown[] = {
      {&kQorvCid, kGainId, 0.0, "0 dB", 0.0},
      {&kQorvCid, kGainId, 12.0 / 24.0, "12 dB", 12.0},
      {&kQorvCid, kGainId, 1.0, "24 dB", 24.0},
      {&kLookaheadCid, kLookaheadGainId, 0.0, "0 dB", 0.0},
      {&kLookaheadCid, kLookaheadGainId, 7.0 / 24.0, "7 dB", 7.0},
      {&kLookaheadCid, kLookaheadGainId, 1.0, "24 dB", 24.0},
      {&kLookaheadCid, kCeilingId, 0.0, "-6.0 dBTP", 0.0},
      {&kLookaheadCid, kCeilingId, 45.0 / 61.0, "-1.5 dBTP", 45.0},
      {&kLookaheadCid, kCeilingId, 50.0 / 61.0, "-1.0 dBTP", 50.0},
      {&kLookaheadCid, kCeilingId, 59.0 / 61.0, "-0.1 dBTP", 59.0},
      {&kLookaheadCid, kCeilingId, 60.0 / 61.0, "0.0 dBTP", 60.0},
      {&kLookaheadCid, kCeilingId, 1.0, "Off", 61.0},
  };
  for (const auto& c : shown) {
    SCOPED_TRACE(c.shown);
    Instance p(module(), nullptr, *c.cid);
    v::IEditController* e = p.controller;
    EXPECT_EQ(text(e, c.id, c.normalized), c.shown);
    std::vector<v::char16> typed = utf16(c.shown);
    // Starts outside the normalized range 0 to 1, so a call that reports success without writing a
    // value is caught.
    v::ParamValue back = -1.0;
    ASSERT_EQ(e->getParamValueByString(c.id, typed.data(), &back), v::kResultOk);
    // Exact equality is meant: the parsed text must land on the very double that the step's
    // division gives, or a value would drift each time a host shows it and reads it back.
    EXPECT_EQ(back, c.normalized);
    EXPECT_EQ(e->normalizedParamToPlain(c.id, c.normalized), c.plain);
    EXPECT_EQ(e->plainParamToNormalized(c.id, c.plain), c.normalized);
  }

  // Every Ceiling step both ways, and a value between steps takes the
  // nearest.
  Instance p(module(), nullptr, kLookaheadCid);
  v::IEditController* e = p.controller;
  // Both ends are included, 0 for -6.0 dBTP and 61 for Off. The trip through text works only
  // because neighbouring steps are 0.1 dB apart and one decimal is shown, so no two steps read
  // alike.
  for (int s = 0; s <= 61; ++s) {
    const double n = s / 61.0;
    EXPECT_EQ(e->plainParamToNormalized(kCeilingId, s), n);
    EXPECT_EQ(e->normalizedParamToPlain(kCeilingId, n), s);
    v::ParamValue back = -1.0;
    std::vector<v::char16> typed = utf16(text(e, kCeilingId, n));
    ASSERT_EQ(e->getParamValueByString(kCeilingId, typed.data(), &back), v::kResultOk);
    EXPECT_EQ(back, n) << s;
  }
  // 50.4 rounds down to step 50 and, on the next line, 50.6 rounds up to 51. Truncating would give
  // -1.0 for both.
  EXPECT_EQ(text(e, kCeilingId, 50.4 / 61.0), "-1.0 dBTP");
  EXPECT_EQ(text(e, kCeilingId, 50.6 / 61.0), "-0.9 dBTP");

  // What users type.
  const struct {
    v::ParamID id;
    const char* typed;
    // Empty where the text must be refused. Numbers under the scale clamp, so "-12" gives step 0;
    // "-0.3 dB" gives step 57 though the unit is not the one shown. "off" is taken in lower case,
    // but by the Ceiling alone. "Init 2" is program index 1, as the names count from 1.
    std::optional<double> normalized;
  } typed[] = {
      {kCeilingId, "-1", 50.0 / 61.0},    {kCeilingId, "off", 1.0},
      {kCeilingId, "-12", 0.0},           {kCeilingId, "-0.3 dB", 57.0 / 61.0},
      {kCeilingId, "loud", std::nullopt}, {kCeilingId, "", std::nullopt},
      {kLookaheadGainId, "12", 0.5},      {kLookaheadGainId, "off", std::nullopt},
      {kProgramId, "Init 2", 1.0 / 15.0},
  };
  for (const auto& c : typed) {
    SCOPED_TRACE(c.typed);
    std::vector<v::char16> s = utf16(c.typed);
    v::ParamValue back = -1.0;
    const v::tresult r = e->getParamValueByString(c.id, s.data(), &back);
    // Refusal has to be kResultFalse exactly; another error code fails too.
    EXPECT_EQ(r, c.normalized ? v::kResultOk : v::kResultFalse);
    if (c.normalized) {
      EXPECT_EQ(back, *c.normalized);
    }
  }
}

// Follows values along the path a host uses: parameter changes into the processor, the component's
// saved state out, and that state into the controller, which then has to know each program's Gain
// and Ceiling and not just the current ones.
TEST(Vst3Lookahead, ProgramsCarryGainAndCeilingToTheController) {
  Instance p(module(), nullptr, kLookaheadCid);
  ASSERT_TRUE(p.activate());
  // Program 3: 9 dB, −3.0 dBTP; program 0 keeps its defaults.
  ParameterChanges changes;
  // All three changes share offset 0, yet Gain and Ceiling must land in program 3 and leave
  // program 0 alone, so the program change has to take effect before them.
  changes.add(kProgramId, 0, 3.0 / 15.0);
  changes.add(kLookaheadGainId, 0, 9.0 / 24.0);
  changes.add(kCeilingId, 0, 30.0 / 61.0);
  // No buffers and no samples: a flush, which must still apply the changes.
  ASSERT_EQ(p.process(nullptr, nullptr, 0, &changes), v::kResultOk);
  MemoryStream saved;
  ASSERT_EQ(p.component->getState(&saved), v::kResultOk);
  // A new stream over the saved bytes, so the controller reads them from the start.
  MemoryStream stream(saved.bytes);
  ASSERT_EQ(p.controller->setComponentState(&stream), v::kResultOk);
  EXPECT_EQ(p.controller->getParamNormalized(kProgramId), 3.0 / 15.0);
  EXPECT_EQ(p.controller->getParamNormalized(kLookaheadGainId), 9.0 / 24.0);
  EXPECT_EQ(text(p.controller, kCeilingId, p.controller->getParamNormalized(kCeilingId)),
            "-3.0 dBTP");
  // Choosing a program on the controller swaps in that program's own values. Program 0 shows the
  // defaults, and going back to 3 below finds 9 dB again, so the switch must not write the shown
  // values into either program.
  ASSERT_EQ(p.controller->setParamNormalized(kProgramId, 0.0), v::kResultOk);
  EXPECT_EQ(p.controller->getParamNormalized(kLookaheadGainId), 0.0);
  EXPECT_EQ(text(p.controller, kCeilingId, p.controller->getParamNormalized(kCeilingId)),
            "-1.0 dBTP");
  ASSERT_EQ(p.controller->setParamNormalized(kProgramId, 3.0 / 15.0), v::kResultOk);
  EXPECT_EQ(p.controller->getParamNormalized(kLookaheadGainId), 9.0 / 24.0);
  // These changes all came from the host, so none may be reported back to it as an edit.
  EXPECT_TRUE(p.handler.calls().empty());

  // Sixteen programs on the one list, as Qorv's.
  v::ProgramListInfo list{};
  ASSERT_EQ(p.units->getProgramListInfo(0, &list), v::kResultOk);
  EXPECT_EQ(list.programCount, 16);
  v::String128 name{};
  // The index counts from 0 and the default names from 1, so the last program, 15, is "Init 16".
  ASSERT_EQ(p.units->getProgramName(list.id, 15, name), v::kResultOk);
  EXPECT_EQ(ascii(name), "Init 16");
}

TEST(Vst3Lookahead, AnEditorOfItsOwnAndQorvsBuses) {
  Instance p(module(), nullptr, kLookaheadCid);
  // Its own editor (Vst3LookaheadViewTest): resizable, where Qorv's is not.
  v::IPlugView* view = p.controller->createView(v::kEditor);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->canResize(), v::kResultTrue);
  view->release();
  EXPECT_EQ(p.processor->canProcessSampleSize(v::kSample32), v::kResultTrue);
  EXPECT_EQ(p.processor->canProcessSampleSize(v::kSample64), v::kResultFalse);
  // Input and output must agree before any negotiation: one 5.1 audio bus each, and no event bus.
  for (v::BusDirection dir : {v::kInput, v::kOutput}) {
    EXPECT_EQ(p.component->getBusCount(v::kAudio, dir), 1);
    EXPECT_EQ(p.component->getBusCount(v::kEvent, dir), 0);
    v::BusInfo bus{};
    ASSERT_EQ(p.component->getBusInfo(v::kAudio, dir, 0, &bus), v::kResultOk);
    EXPECT_EQ(bus.channelCount, 6);
    EXPECT_EQ(bus.busType, v::kMain);
    v::SpeakerArrangement arr = 0;
    ASSERT_EQ(p.processor->getBusArrangement(dir, 0, &arr), v::kResultOk);
    EXPECT_EQ(arr, v::arrangement::k51);
  }
  v::SpeakerArrangement in = v::arrangement::kStereo, out = v::arrangement::kStereo;
  EXPECT_EQ(p.processor->setBusArrangements(&in, 1, &out, 1), v::kResultTrue);
  v::BusInfo bus{};
  // An accepted arrangement must show in the bus info, which drops here from six channels to two.
  ASSERT_EQ(p.component->getBusInfo(v::kAudio, v::kOutput, 0, &bus), v::kResultOk);
  EXPECT_EQ(bus.channelCount, 2);
  in = 0x7F;
  out = 0x7F;
  // An arrangement has one bit per speaker, so 0x7F asks for seven channels on both sides, which
  // is refused.
  EXPECT_EQ(p.processor->setBusArrangements(&in, 1, &out, 1), v::kResultFalse);
}

// ---- Latency ----

TEST(Vst3Lookahead, LatencyIsTheCoresForTheRateOfSetUp) {
  const struct {
    double rate;
    // In time the part is about 93 ms at 44.1 kHz and 85 ms at the other rates, where it doubles
    // with the rate: 4096 / 48000 = 8192 / 96000.
    std::uint32_t lookahead;  // the engine's part alone: the least it can be
  } rates[] = {{44100.0, 4096}, {48000.0, 4096}, {96000.0, 8192}, {192000.0, 16384}};
  // Holds the latency of the rate before, which the next may equal but not undercut. This relies
  // on the table listing its rates in rising order.
  std::uint32_t previous = 0;
  for (const auto& r : rates) {
    SCOPED_TRACE(r.rate);
    Instance p(module(), nullptr, kLookaheadCid);
    ASSERT_TRUE(p.activate(r.rate, 4096));
    const std::uint32_t latency = p.processor->getLatencySamples();
    EXPECT_EQ(latency, coreLatency(r.rate));
    // The description computes the figure without a prepared core, and must agree with both the
    // core and the plug-in.
    EXPECT_EQ(latency, qorv::lookaheadDescription().latencyAt(r.rate));
    EXPECT_GE(latency, r.lookahead);
    EXPECT_GE(latency, previous);
    previous = latency;
    // Qorv's stays none at every rate.
    Instance q(module());
    ASSERT_TRUE(q.activate(r.rate, 4096));
    EXPECT_EQ(q.processor->getLatencySamples(), 0u);
  }
}

#if !defined(_WIN32)  // run loops are Linux hosts'
TEST(Vst3Lookahead, ANewRateThatChangesTheLatencyAsksTheHostToReReadIt) {
  for (const Class& c : kClasses) {
    SCOPED_TRACE(c.name);
    const bool lookahead = c.cid == &kLookaheadCid;
    // Qorv's figure is 0 at each rate, so for it the loop below expects no notice at all.
    const auto latencyAt = [&](double rate) { return lookahead ? coreLatency(rate) : 0u; };
    RunLoop loop;
    // The run loop goes in as the host's, so that the test decides when the plug-in's timers fire.
    Instance p(module(), &loop, *c.cid);
    // A new instance's figure is the usual rate's (48 kHz) until set up.
    double known = 48000.0;
    // Rates go up and down, begin with the one assumed before set-up and repeat 96000, so the list
    // holds steps where nothing changes as well as steps where the latency does.
    for (double rate : {48000.0, 44100.0, 48000.0, 96000.0, 96000.0, 192000.0, 44100.0}) {
      SCOPED_TRACE(rate);
      // Cleared before the restart so that the calls counted below belong to this rate alone.
      p.handler.clear();
      p.deactivate();
      ASSERT_TRUE(p.activate(rate, 1024));
      // The first firing lets a notice out; the second shows that it is not sent again, since
      // exactly one call is allowed.
      loop.fireTimers();
      loop.fireTimers();
      const std::vector<HandlerCall> calls = p.handler.calls();
      // Compares latencies, not rates: two rates with the same figure must bring no notice.
      if (latencyAt(rate) != latencyAt(known)) {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, HandlerCall::Restart);
        EXPECT_EQ(calls[0].value, v::kLatencyChanged);
        EXPECT_TRUE(calls[0].onMainThread);
      } else {
        EXPECT_TRUE(calls.empty());
      }
      // Read only after the calls are checked. A host's own read settles the matter, as the next
      // test shows, so reading before the timers fire would suppress the notice being tested.
      EXPECT_EQ(p.processor->getLatencySamples(), latencyAt(rate));
      known = rate;
    }
  }
}

TEST(Vst3Lookahead, TheLatencyNoticeWaitsForActivationAndGoesOnceTheHostHasRead) {
  RunLoop loop;
  Instance p(module(), &loop, kLookaheadCid);
  // The steps below expect a notice between these two rates, which is due only if their latencies
  // differ.
  ASSERT_NE(coreLatency(48000.0), coreLatency(96000.0));
  // Set up at a new rate, not yet active: the host reads the latency when
  // it activates, so nothing is asked yet.
  v::ProcessSetup setup{v::kRealtime, v::kSample32, 512, 96000.0};
  // Only set-up, no activation: the pending change must survive the timer below without being
  // sent, and go out once setActive follows.
  ASSERT_EQ(p.processor->setupProcessing(&setup), v::kResultOk);
  loop.fireTimers();
  EXPECT_TRUE(p.handler.calls().empty());
  ASSERT_EQ(p.component->setActive(1), v::kResultOk);
  loop.fireTimers();
  ASSERT_EQ(p.handler.calls().size(), 1u);
  EXPECT_EQ(p.handler.calls()[0].value, v::kLatencyChanged);
  ASSERT_EQ(p.component->setActive(0), v::kResultOk);

  // Set up at another rate and back before activating: the figure the host
  // has is right again, so nothing is asked.
  p.handler.clear();
  // The notice sent above counts as telling the host the 96 kHz figure, though this test never
  // read it. Passing through 48 kHz and returning must leave nothing to report, so what matters is
  // the figure at activation.
  setup.sampleRate = 48000.0;
  ASSERT_EQ(p.processor->setupProcessing(&setup), v::kResultOk);
  setup.sampleRate = 96000.0;
  ASSERT_EQ(p.processor->setupProcessing(&setup), v::kResultOk);
  ASSERT_EQ(p.component->setActive(1), v::kResultOk);
  loop.fireTimers();
  EXPECT_TRUE(p.handler.calls().empty());
  ASSERT_EQ(p.component->setActive(0), v::kResultOk);

  // A host that reads the new figure itself (as Ardour does after each
  // activation) hears nothing more.
  p.handler.clear();
  setup.sampleRate = 192000.0;
  ASSERT_EQ(p.processor->setupProcessing(&setup), v::kResultOk);
  ASSERT_EQ(p.component->setActive(1), v::kResultOk);
  // The read has to come between activation and the timer: it marks the new figure as known, so
  // the timer finds nothing left to tell.
  EXPECT_EQ(p.processor->getLatencySamples(), coreLatency(192000.0));
  loop.fireTimers();
  EXPECT_TRUE(p.handler.calls().empty());
  ASSERT_EQ(p.component->setActive(0), v::kResultOk);
}
#endif

// ---- Saved state ----

namespace {

// Every program's Gain, Ceiling and name its own, program 5 current.
qorv::BankSnapshot lookaheadBank() {
  // Starts from a default snapshot and fills each program with values that differ from its
  // neighbours', so a state that mixes up programs cannot compare equal.
  qorv::BankSnapshot s;
  s.current = 5;
  for (std::size_t i = 0; i < qorv::kNumPrograms; ++i) {
    s.gains[i] = static_cast<float>(i % 25) / 24.0f;
    // Stepping by 7 modulo the 62 settings gives sixteen different ones: program 5 gets 35, or
    // -2.5 dBTP, and program 9 wraps from 63 to 1, or -5.9 dBTP.
    s.ceilings[i] = static_cast<float>((7 * i) % 62) / 61.0f;
    const std::string name = "Lk " + std::to_string(i);
    // The extra byte copies the terminating zero along with the name.
    std::memcpy(s.names[i].data(), name.c_str(), name.size() + 1);
  }
  return s;
}

std::vector<std::uint8_t> bytesOf(const qorv::BankSnapshot& s, qorv::Processing processing) {
  // Encodes into a buffer of the largest size, then keeps only the bytes encodeState says it
  // wrote, so the result's size is that of the chosen plug-in's format.
  std::array<std::uint8_t, qorv::kMaxStateSize> to{};
  const std::size_t n = qorv::encodeState(processing, s, to);
  return {to.begin(), to.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace

TEST(Vst3Lookahead, StateRoundTripsGainCeilingNamesAndProgram) {
  const qorv::BankSnapshot bank = lookaheadBank();
  const std::vector<std::uint8_t> saved = bytesOf(bank, qorv::Processing::Lookahead);
  ASSERT_EQ(saved.size(), qorv::kLookaheadStateSize);
  // The state must load the same whatever chunk size the stream is given, from a single byte up to
  // no practical limit.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    Instance p(module(), nullptr, kLookaheadCid);
    ASSERT_EQ(p.setState(saved, chunk), v::kResultOk);
    // Byte for byte, so fields that the checks below do not look at are covered too.
    EXPECT_EQ(p.getState(), saved);
    MemoryStream stream(saved, chunk);
    ASSERT_EQ(p.controller->setComponentState(&stream), v::kResultOk);
    EXPECT_EQ(p.controller->getParamNormalized(kProgramId), 5.0 / 15.0);
    // Gain comes back as the stored float widened to double, which is not the same number as 5.0 /
    // 24.0. The Ceiling is stored as a float as well, but is expected on the exact double of its
    // step, 35 / 61.0.
    EXPECT_EQ(p.controller->getParamNormalized(kLookaheadGainId),
              static_cast<double>(bank.gains[5]));
    // The stored setting on VST 3's grid.
    EXPECT_EQ(p.controller->getParamNormalized(kCeilingId), ((7 * 5) % 62) / 61.0);
    for (v::int32 i = 0; i < 16; ++i) {
      v::String128 name{};
      // The first argument is the program list's id, 1, not its index, which is 0.
      ASSERT_EQ(p.units->getProgramName(1, i, name), v::kResultOk);
      EXPECT_EQ(ascii(name), "Lk " + std::to_string(i));
    }
    EXPECT_TRUE(p.handler.calls().empty());
  }

  // Edited through the host's calls, saved and loaded into a new instance.
  Instance a(module(), nullptr, kLookaheadCid);
  ASSERT_TRUE(a.activate());
  ParameterChanges changes;
  // The offsets put the edits in order: Gain 12 dB and Ceiling Off go to program 0, the switch to
  // program 9 comes at offset 1, and the second Ceiling, step 20 or -4.0 dBTP, goes to program 9.
  // They must apply although the block has no samples.
  changes.add(kLookaheadGainId, 0, 0.5);
  changes.add(kCeilingId, 0, 1.0);
  changes.add(kProgramId, 1, 9.0 / 15.0);
  changes.add(kCeilingId, 2, 20.0 / 61.0);
  ASSERT_EQ(a.process(nullptr, nullptr, 0, &changes), v::kResultOk);
  const std::vector<std::uint8_t> edited = a.getState();
  Instance b(module(), nullptr, kLookaheadCid);
  ASSERT_EQ(b.setState(edited), v::kResultOk);
  EXPECT_EQ(b.getState(), edited);
  MemoryStream stream(edited);
  // The component and the controller are given the state separately; loading it into one is not
  // relied on to fill the other.
  ASSERT_EQ(b.controller->setComponentState(&stream), v::kResultOk);
  EXPECT_EQ(text(b.controller, kCeilingId, b.controller->getParamNormalized(kCeilingId)),
            "-4.0 dBTP");
  // Program 0 must still hold the edits made before the switch, not the later Ceiling.
  ASSERT_EQ(b.controller->setParamNormalized(kProgramId, 0.0), v::kResultOk);
  EXPECT_EQ(b.controller->getParamNormalized(kLookaheadGainId), 0.5);
  EXPECT_EQ(text(b.controller, kCeilingId, b.controller->getParamNormalized(kCeilingId)), "Off");
}

TEST(Vst3Lookahead, EachPluginRefusesTheOthersStateAndDamagedBytes) {
  const qorv::BankSnapshot bank = lookaheadBank();
  const std::vector<std::uint8_t> lookahead = bytesOf(bank, qorv::Processing::Lookahead);
  const std::vector<std::uint8_t> qorvState = bytesOf(bank, qorv::Processing::Maximizer);
  std::vector<std::uint8_t> damaged = lookahead;
  // One flipped bit with the length unchanged, so the contents have to be checked for this to be
  // refused.
  damaged[40] ^= 0x08;
  std::vector<std::uint8_t> longer = lookahead;
  longer.push_back(0);
  // Qorv's state padded to the Lookahead's size: the size alone is no key.
  std::vector<std::uint8_t> padded = qorvState;
  padded.resize(lookahead.size());
  const struct {
    const char* what;
    const v::Uid* into;
    // Taken as the whole stream; the truncated case lacks just the last byte and the longer one
    // has a single byte too many.
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"Qorv's state into the Lookahead", &kLookaheadCid, qorvState},
      {"Qorv's state padded into the Lookahead", &kLookaheadCid, padded},
      {"the Lookahead's state into Qorv", &kQorvCid, lookahead},
      {"damaged", &kLookaheadCid, damaged},
      {"truncated", &kLookaheadCid, {lookahead.begin(), lookahead.end() - 1}},
      {"longer", &kLookaheadCid, longer},
      {"empty", &kLookaheadCid, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Instance p(module(), nullptr, *c.into);
    // Each case gets a new instance and keeps its state from before, so that a refused load can be
    // shown to have changed nothing.
    const std::vector<std::uint8_t> before = p.getState();
    EXPECT_EQ(before.size(),
              c.into == &kQorvCid ? qorv::kBankStateSize : qorv::kLookaheadStateSize);
    EXPECT_EQ(p.setState(c.bytes), v::kResultFalse);
    EXPECT_EQ(p.getState(), before);
    MemoryStream stream(c.bytes);
    // The controller reads the bytes for itself, so it must refuse them on its own account and not
    // rely on the component.
    EXPECT_EQ(p.controller->setComponentState(&stream), v::kResultFalse);
    // The bank's current program is 5, so a load that stopped partway could show here as 5 / 15.
    EXPECT_EQ(p.controller->getParamNormalized(kProgramId), 0.0);
    if (c.into == &kLookaheadCid) {
      // Still the default. Program 5 of the bank would have given 35 / 61. Qorv has no Ceiling to
      // ask for, hence the condition.
      EXPECT_EQ(p.controller->getParamNormalized(kCeilingId), 50.0 / 61.0);
    }
  }
}
