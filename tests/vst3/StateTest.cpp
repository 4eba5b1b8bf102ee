// State through IBStream: the component's bank round trip, refusals that
// change nothing, the controller following the component's state without a
// word to the host, and the controller's own (empty) state.
#include <gtest/gtest.h>

#include "BankState.h"
#include "Run.h"

using namespace vst3host;
namespace v = qorv::vst3;

namespace {

// Gain of 12 dB on program 0, 18 dB on program 7, which is current.
std::vector<std::uint8_t> editedState() {
  Instance p(module());
  // These checks are EXPECT because the function returns a value; a failure is reported and the
  // helper still hands back a state.
  EXPECT_TRUE(p.activate());
  ParameterChanges changes;
  changes.add(kGainId, 0, 0.5);
  // This must come between the two Gain points: 0.5 then lands on program 0, and 0.75, sent after
  // the switch, on program 7.
  changes.add(kProgramId, 1, 7.0 / 15.0);
  changes.add(kGainId, 2, 0.75);
  EXPECT_EQ(p.process(nullptr, nullptr, 0, &changes), v::kResultOk);
  return p.getState();
}

}  // namespace

TEST(Vst3State, TheBankSurvivesARoundTripInAnyChunking) {
  const std::vector<std::uint8_t> saved = editedState();
  ASSERT_EQ(saved.size(), qorv::kBankStateSize);
  // The same bytes are handed over one at a time, in sevens and without a limit, so a short read
  // must not be taken for the end of the state.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
    Instance p(module());
    ASSERT_EQ(p.setState(saved, chunk), v::kResultOk);
    EXPECT_EQ(p.getState(), saved);
    // The controller follows through setComponentState, quietly.
    MemoryStream stream(saved, chunk);
    // Component and controller are each given the state, as a VST 3 host does on loading. The
    // controller must show the current program, 7, and that program's Gain.
    ASSERT_EQ(p.controller->setComponentState(&stream), v::kResultOk);
    EXPECT_EQ(p.controller->getParamNormalized(kGainId), 0.75);
    EXPECT_EQ(p.controller->getParamNormalized(kProgramId), 7.0 / 15.0);
    EXPECT_TRUE(p.handler.calls().empty());
    // The bank is back: program 0 holds its 12 dB.
    EXPECT_EQ(p.controller->setParamNormalized(kProgramId, 0.0), v::kResultOk);
    // Selecting program 0 shows that the controller took over the whole bank and not just the
    // current program's values.
    EXPECT_EQ(p.controller->getParamNormalized(kGainId), 0.5);
  }
}

TEST(Vst3State, AStreamThatAnswersAnErrorAtItsEndStillGivesTheWholeState) {
  const std::vector<std::uint8_t> saved = editedState();
  for (std::size_t chunk : {std::size_t{7}, SIZE_MAX}) {
    Instance p(module());
    MemoryStream component(saved, chunk);
    // The error comes once the bytes are used up, so a reader that treats each failed read as a
    // lost state would refuse a complete one.
    component.errorAtEnd = true;
    ASSERT_EQ(p.component->setState(&component), v::kResultOk) << chunk;
    EXPECT_EQ(p.getState(), saved);
    // A second stream is needed because the component has already read the first to its end.
    MemoryStream controller(saved, chunk);
    controller.errorAtEnd = true;
    ASSERT_EQ(p.controller->setComponentState(&controller), v::kResultOk) << chunk;
    EXPECT_EQ(p.controller->getParamNormalized(kGainId), 0.75);
  }
  // Cut short, the same stream's state is still refused.
  Instance p(module());
  const std::vector<std::uint8_t> before = p.getState();
  // One byte short: the error at the end must not make an incomplete state pass as whole.
  MemoryStream truncated({saved.begin(), saved.end() - 1});
  truncated.errorAtEnd = true;
  EXPECT_EQ(p.component->setState(&truncated), v::kResultFalse);
  EXPECT_EQ(p.getState(), before);
}

TEST(Vst3State, ForeignDamagedOrTruncatedStateIsRefusedAndChangesNothing) {
  const std::vector<std::uint8_t> saved = editedState();
  std::vector<std::uint8_t> damaged = saved;
  // Flips a single bit and keeps the length, so a check of the size alone would let this state
  // through.
  damaged[20] ^= 0x40;
  std::vector<std::uint8_t> longer = saved;
  longer.push_back(0);
  // Has the right length as well, but none of the expected content.
  std::vector<std::uint8_t> foreign(saved.size(), 0x55);
  std::vector<std::uint8_t> fxp = {'C', 'c', 'n', 'K', 0, 0, 0, 52, 'F', 'x', 'C', 'k'};
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"empty", {}},
               {"truncated", {saved.begin(), saved.end() - 1}},
               {"one byte", {saved.begin(), saved.begin() + 1}},
               {"longer", longer},
               {"damaged", damaged},
               {"foreign", foreign},
               {"a VST 2.4 program chunk", fxp}};
  for (const auto& c : cases) {
    Instance p(module());
    // Taken from a new instance, so a refused state must leave exactly the bytes it started with,
    // with no part of the bank loaded.
    const std::vector<std::uint8_t> before = p.getState();
    EXPECT_EQ(p.setState(c.bytes), v::kResultFalse) << c.what;
    EXPECT_EQ(p.getState(), before) << c.what;
    MemoryStream stream(c.bytes);
    EXPECT_EQ(p.controller->setComponentState(&stream), v::kResultFalse) << c.what;
    // 0.0 is the Gain of a new controller; the saved state would have made it 0.75.
    EXPECT_EQ(p.controller->getParamNormalized(kGainId), 0.0) << c.what;
  }

  // A stream that fails part way, and no stream at all.
  Instance p(module());
  const std::vector<std::uint8_t> before = p.getState();
  MemoryStream failing(saved, 16, 100);
  EXPECT_EQ(p.component->setState(&failing), v::kResultFalse);
  EXPECT_NE(p.component->setState(nullptr), v::kResultOk);
  EXPECT_NE(p.controller->setComponentState(nullptr), v::kResultOk);
  // One comparison covers both refusals by the component: the stream that failed and the null one.
  EXPECT_EQ(p.getState(), before);
  MemoryStream full({}, 16, 100);
  // A state that could not be written in full must not be reported as saved, or the host would
  // keep a cut-off one.
  EXPECT_NE(p.component->getState(&full), v::kResultOk);
  EXPECT_NE(p.component->getState(nullptr), v::kResultOk);
}

TEST(Vst3State, TheControllersOwnStateIsEmpty) {
  Instance p(module());
  // Gives the component an edited bank first, so the empty result below shows that the controller
  // leaves the bank to the component.
  ASSERT_EQ(p.setState(editedState()), v::kResultOk);
  MemoryStream out;
  EXPECT_EQ(p.controller->getState(&out), v::kResultOk);
  EXPECT_TRUE(out.bytes.empty());
  // Whatever a host hands back (its own empty chunk, or anything) changes nothing.
  const std::vector<std::uint8_t> before = p.getState();
  // The second round hands the controller a valid component state. It answers kResultOk but must
  // not load it.
  for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{}, before}) {
    MemoryStream in(bytes);
    EXPECT_EQ(p.controller->setState(&in), v::kResultOk);
  }
  EXPECT_EQ(p.getState(), before);
}

TEST(Vst3State, StateSetWhileProcessingReachesTheAudio) {
  Instance p(module());
  ASSERT_TRUE(p.activate());
  const Channels input = material(128, 17);
  Channels output(6, std::vector<float>(128));
  // Processes 64 frames from the given position, so two calls cover the 128 frames of input.
  const auto run = [&](std::size_t at) {
    float* ins[6];
    float* outs[6];
    for (std::size_t c = 0; c < 6; ++c) {
      ins[c] = const_cast<float*>(input[c].data()) + at;
      outs[c] = output[c].data() + at;
    }
    return p.process(ins, outs, 64);
  };
  ASSERT_EQ(run(0), v::kResultOk);
  // Set between two blocks with no deactivation, so the running stream has to pick it up.
  ASSERT_EQ(p.setState(editedState()), v::kResultOk);  // 18 dB from the next block
  ASSERT_EQ(run(64), v::kResultOk);
  // The state's current program is 7 at 0.75, so the reference gets that value as a Gain point at
  // offset 0 of its second block and nothing in its first.
  EXPECT_TRUE(sameBits(output, vstReference(input, {{64, {}}, {64, {{0, 0.75}}}})));
}
