// The host's two threads at once: process on an audio thread while the UI
// thread sets and gets state and the controller's values. Every value they
// share must be an atomic (the tsan build checks), and neither may hand one
// program's Gain to another.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BankState.h"
#include "Vst3Host.h"

using namespace vst3host;
namespace v = qorv::vst3;

namespace {

// State loads racing the audio thread: enough that a race which loses one
// load in a few thousand shows.
constexpr int kLoads = 30000;

// An audio thread that only switches between programs 0 and 1, block after
// block, until the test's end (or a failed assertion) stops it.
class ProgramSwitcher {
 public:
  explicit ProgramSwitcher(Instance& p)
      : audio([this, &p] {
          ParameterChanges changes;
          for (int block = 0; !stop.load(); ++block) {
            changes.clear();
            changes.add(kProgramId, 0, static_cast<double>(block % 2) / 15.0);
            p.process(nullptr, nullptr, 0, &changes);
          }
        }) {}
  ~ProgramSwitcher() {
    stop.store(true);
    audio.join();
  }
  ProgramSwitcher(const ProgramSwitcher&) = delete;
  ProgramSwitcher& operator=(const ProgramSwitcher&) = delete;

 private:
  std::atomic<bool> stop{false};
  std::thread audio;
};

}  // namespace

TEST(Vst3Threads, StateAndControllerCallsWhileProcessing) {
  Module module;
  ASSERT_TRUE(module.loaded()) << module.error();
  Instance p(module);
  ASSERT_TRUE(p.activate(48000.0, 256));
  std::vector<std::uint8_t> saved = p.getState();
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread audio([&] {
    Buffers in(256), out(256);
    ParameterChanges changes;
    for (int block = 0; !stop.load() || block < 50; ++block) {
      changes.clear();
      changes.add(kGainId, block % 256, static_cast<double>(block % 25) / 24.0);
      if (block % 7 == 0) changes.add(kProgramId, 3, static_cast<double>(block % 16) / 15.0);
      if (p.process(in.pointers.data(), out.pointers.data(), 256, &changes) != v::kResultOk)
        failures.fetch_add(1);
    }
  });
  for (int i = 0; i < 300; ++i) {
    if (p.setState(saved) != v::kResultOk) failures.fetch_add(1);
    saved = p.getState();
    p.controller->setParamNormalized(kProgramId, static_cast<double>(i % 16) / 15.0);
    p.controller->setParamNormalized(kGainId, 0.5);
  }
  stop.store(true);
  audio.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(p.handler.calls().empty());
}

TEST(Vst3Threads, StateSavedWhileProgramsChangeKeepsEachProgramsGain) {
  Module module;
  ASSERT_TRUE(module.loaded()) << module.error();
  Instance p(module);
  ASSERT_TRUE(p.activate(48000.0, 256));
  // Program 0 at 6 dB, program 1 at 18 dB; the audio thread then only
  // switches between them, so no save may show either with the other's Gain.
  ParameterChanges setup;
  setup.add(kGainId, 0, 0.25);
  setup.add(kProgramId, 1, 1.0 / 15.0);
  setup.add(kGainId, 2, 0.75);
  setup.add(kProgramId, 3, 0.0);
  ASSERT_EQ(p.process(nullptr, nullptr, 0, &setup), v::kResultOk);
  const ProgramSwitcher audio(p);
  int mixed = 0;
  for (int i = 0; i < kLoads; ++i) {
    qorv::BankSnapshot saved;
    ASSERT_TRUE(qorv::decodeBankState(p.getState(), saved));
    if (saved.gains[0] != 0.25f || saved.gains[1] != 0.75f) ++mixed;
  }
  EXPECT_EQ(mixed, 0);
}

TEST(Vst3Threads, StateSetWhileProgramsChangeIsTheStateSet) {
  Module module;
  ASSERT_TRUE(module.loaded()) << module.error();
  // Two banks: programs 0 and 1 at 6 and 18 dB, or at 3 and 21 dB.
  const auto bank = [&](double first, double second) {
    Instance maker(module);
    EXPECT_TRUE(maker.activate());
    ParameterChanges changes;
    changes.add(kProgramId, 0, 1.0 / 15.0);
    changes.add(kGainId, 1, second);
    EXPECT_EQ(maker.process(nullptr, nullptr, 0, &changes), v::kResultOk);
    changes.clear();
    changes.add(kProgramId, 0, 0.0);
    changes.add(kGainId, 1, first);
    EXPECT_EQ(maker.process(nullptr, nullptr, 0, &changes), v::kResultOk);
    return maker.getState();
  };
  const std::vector<std::uint8_t> banks[2] = {bank(0.25, 0.75), bank(0.125, 0.875)};
  Instance p(module);
  ASSERT_TRUE(p.activate(48000.0, 256));
  const ProgramSwitcher audio(p);
  // Whatever program the audio thread is on, the bank is the one set last.
  int other = 0;
  for (int i = 0; i < kLoads; ++i) {
    const std::vector<std::uint8_t>& set = banks[i % 2];
    ASSERT_EQ(p.setState(set), v::kResultOk);
    qorv::BankSnapshot want, got;
    ASSERT_TRUE(qorv::decodeBankState(set, want));
    ASSERT_TRUE(qorv::decodeBankState(p.getState(), got));
    if (got.gains != want.gains) ++other;
  }
  EXPECT_EQ(other, 0);
}

TEST(Vst3Threads, AStateSetInTheMiddleOfABlockKeepsTheBlocksGainOutOfTheOldProgram) {
  Module module;
  ASSERT_TRUE(module.loaded()) << module.error();
  // A state whose current program is 1 (at 18 dB), program 0 at 6 dB.
  std::vector<std::uint8_t> state;
  {
    Instance maker(module);
    ASSERT_TRUE(maker.activate());
    ParameterChanges changes;
    changes.add(kGainId, 0, 0.25);
    changes.add(kProgramId, 1, 1.0 / 15.0);
    changes.add(kGainId, 2, 0.75);
    ASSERT_EQ(maker.process(nullptr, nullptr, 0, &changes), v::kResultOk);
    state = maker.getState();
  }
  // The UI thread sets that state while process, on program 0, is between
  // reading a Gain point and applying it: the queue sets it as it hands the
  // point over.
  struct SettingQueue final : ParamValueQueue {
    SettingQueue() : ParamValueQueue(kGainId) {}
    v::tresult getPoint(v::int32 index, v::int32& offset, v::ParamValue& value) override {
      if (index == 0 && instance != nullptr) {
        EXPECT_EQ(instance->setState(*state), v::kResultOk);
      }
      return ParamValueQueue::getPoint(index, offset, value);
    }
    Instance* instance = nullptr;
    const std::vector<std::uint8_t>* state = nullptr;
  };
  struct OneQueue final : ParameterChanges {
    v::int32 getParameterCount() override { return 1; }
    v::IParamValueQueue* getParameterData(v::int32 index) override {
      return index == 0 ? &queue : nullptr;
    }
    SettingQueue queue;
  };
  Instance p(module);
  ASSERT_TRUE(p.activate());
  OneQueue changes;
  changes.queue.points = {{10, 1.0}};
  changes.queue.instance = &p;
  changes.queue.state = &state;
  Buffers in(64), out(64);
  ASSERT_EQ(p.process(in.pointers.data(), out.pointers.data(), 64, &changes), v::kResultOk);
  qorv::BankSnapshot got;
  ASSERT_TRUE(qorv::decodeBankState(p.getState(), got));
  EXPECT_EQ(got.current, 1);
  EXPECT_EQ(got.gains[0], 0.25f);  // program 0 as the state has it
}
