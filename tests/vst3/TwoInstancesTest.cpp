// Two components from the one factory, each with its own Gain, program and
// loaded state, their blocks interleaved: each plays what it plays alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "Run.h"

using namespace vst3host;

namespace {

constexpr std::int32_t kBlock = 512;
constexpr std::size_t kBlocks = 16;

// A state saved by another component with program current at db.
std::vector<std::uint8_t> stateAt(std::int32_t program, double db) {
  Instance donor(module());
  EXPECT_TRUE(donor.activate(48000.0, kBlock));
  ParameterChanges changes;
  // Both values are normalized to 0..1: dividing by 15 puts program 3 at 0.2, and 10 dB of 24
  // becomes about 0.417.
  changes.add(kProgramId, 0, program / 15.0);
  changes.add(kGainId, 0, db / 24.0);
  // One sample is enough to carry both changes at offset 0, so each channel needs a single float.
  // Input and output are the same pointers, so the block runs in place.
  std::vector<float> silence(6);
  float* channels[6];
  for (std::size_t ch = 0; ch < 6; ++ch) channels[ch] = &silence[ch];
  EXPECT_EQ(donor.process(channels, channels, 1, &changes), qorv::vst3::kResultOk);
  return donor.getState();
}

// What a host does to one component before activation, in the first block
// and halfway.
struct Plan {
  const char* name;
  void (*setup)(Instance&);
  void (*first)(ParameterChanges&);
  void (*halfway)(Instance&, ParameterChanges&);
};

const Plan kPlans[] = {
    {"Gain 18 dB, then program 4 and Gain 7 dB halfway", [](Instance&) {},
     [](ParameterChanges& c) { c.add(kGainId, 0, 18.0 / 24.0); },
     [](Instance&, ParameterChanges& c) {
       // Offsets within the block that starts at 8 * 512 = 4096, so the program changes at sample
       // 4196 and Gain at 4396 of the whole run.
       c.add(kProgramId, 100, 4.0 / 15.0);
       c.add(kGainId, 300, 7.0 / 24.0);
     }},
    {"a state at program 3 and 10 dB, one at program 9 and 21 dB set while active",
     [](Instance& i) { ASSERT_EQ(i.setState(stateAt(3, 10.0)), qorv::vst3::kResultOk); },
     [](ParameterChanges&) {},
     [](Instance& i, ParameterChanges&) {
       ASSERT_EQ(i.setState(stateAt(9, 21.0)), qorv::vst3::kResultOk);
     }},
};

class Player {
 public:
  Player(const Plan& plan, const Channels& input)
      : instance(module()),
        plan(plan),
        input(input),
        output(6, std::vector<float>(input[0].size())) {
    plan.setup(instance);
    EXPECT_TRUE(instance.activate(48000.0, kBlock));
  }
  void block(std::size_t k) {
    ParameterChanges changes;
    if (k == 0) plan.first(changes);
    if (k == kBlocks / 2) plan.halfway(instance, changes);
    float* ins[6];
    float* outs[6];
    for (std::size_t ch = 0; ch < 6; ++ch) {
      // process takes non-const pointers, though the compared runs share this input: a write
      // through them would change what later blocks or runs hear.
      ins[ch] = const_cast<float*>(input[ch].data()) + k * kBlock;
      outs[ch] = output[ch].data() + k * kBlock;
    }
    EXPECT_EQ(instance.process(ins, outs, kBlock, &changes), qorv::vst3::kResultOk);
  }
  Instance instance;
  // Kept by reference: the plan and the input must outlive the Player.
  const Plan& plan;
  const Channels& input;
  Channels output;
};

Channels alone(const Plan& plan, const Channels& input) {
  Player p(plan, input);
  for (std::size_t k = 0; k < kBlocks; ++k) p.block(k);
  return p.output;
}

TEST(Vst3TwoInstances, InterleavedBlocksPlayAsEachAlone) {
  const Channels input = material(kBlock * kBlocks, 53);
  const Channels first = alone(kPlans[0], input);
  const Channels second = alone(kPlans[1], input);
  // With equal outputs, a component that picked up the other's state could still pass the checks
  // below.
  ASSERT_FALSE(sameBits(first, second));  // the plans differ
  Player a(kPlans[0], input);
  Player b(kPlans[1], input);
  // At k = 8, a takes its parameter changes just before b loads its state, so a setting shared
  // between them would reach the other's blocks.
  for (std::size_t k = 0; k < kBlocks; ++k) {
    a.block(k);
    b.block(k);
  }
  EXPECT_TRUE(sameBits(a.output, first)) << kPlans[0].name;
  EXPECT_TRUE(sameBits(b.output, second)) << kPlans[1].name;
}

}  // namespace
