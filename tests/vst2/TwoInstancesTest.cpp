// Two effects from the one library, each with its own Gain, program and
// restored bank, their blocks interleaved: each plays what it plays alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "Reference.h"
#include "TestHost.h"

using namespace qorv::vst2;
using reference::Channels;
using testhost::Host;

namespace {

constexpr std::int32_t kBlock = 512;
// Together 8192 samples per channel, with the halfway change before block 8.
constexpr std::size_t kBlocks = 16;

// What a host does to one effect before its first block and halfway.
struct Plan {
  const char* name;
  void (*setup)(Host&);
  void (*halfway)(Host&);
};

const Plan kPlans[] = {
    {"program 2 at 18 dB, then program 0 at 7 dB",
     [](Host& h) {
       h.dispatch(effSetProgram, 0, 2);
       h.setParameter(2, 18.0f / 24.0f);
     },
     [](Host& h) {
       h.dispatch(effSetProgram, 0, 0);
       h.setParameter(2, 7.0f / 24.0f);
     }},
    {"a bank restored as hosts do, program 5 (10 dB), then program 9 (18 dB)",
     [](Host& h) {
       // Gives program i a Gain of 2 * i dB by selecting each program in turn, so program 5 gets
       // 10 dB and program 9 gets 18. The halfway step then only switches programs, and its new
       // Gain has to come from the restored bank.
       for (int32 i = 0; i < 16; ++i) {
         h.dispatch(effSetProgram, 0, i);
         h.setParameter(2, static_cast<float>(2 * i) / 24.0f);
       }
       h.dispatch(effSetProgram, 0, 5);
     },
     [](Host& h) { h.dispatch(effSetProgram, 0, 9); }},
};

// One effect with its own output, fed block by block. It keeps references to the plan and the
// input, so both must outlive it.
class Player {
 public:
  Player(const Plan& plan, const Channels& input)
      : plan(plan), input(input), output(6, std::vector<float>(input[0].size())) {
    // The block size is set before the effect is switched on, and the plan's setup runs after that
    // but before any audio.
    host.dispatch(effSetBlockSize, 0, kBlock);
    host.dispatch(effMainsChanged, 0, 1);
    plan.setup(host);
  }
  // Call with k from 0 to kBlocks - 1 in ascending order: k picks the place in the buffers, and
  // the halfway change happens only when k is exactly 8.
  void block(std::size_t k) {
    if (k == kBlocks / 2) plan.halfway(host);
    float* ins[6];
    float* outs[6];
    for (std::size_t ch = 0; ch < 6; ++ch) {
      // The cast is needed because the process call takes pointers to non-const samples. Every
      // player reads the same input.
      ins[ch] = const_cast<float*>(input[ch].data()) + k * kBlock;
      outs[ch] = output[ch].data() + k * kBlock;
    }
    host.process(ins, outs, kBlock);
  }
  Host host;
  const Plan& plan;
  const Channels& input;
  Channels output;
};

// Renders the whole input with a fresh effect while no other player is processing, as the
// reference for the interleaved run.
Channels alone(const Plan& plan, const Channels& input) {
  Player p(plan, input);
  for (std::size_t k = 0; k < kBlocks; ++k) p.block(k);
  return p.output;
}

TEST(Vst2TwoInstances, InterleavedBlocksPlayAsEachAlone) {
  const Channels input = reference::material(kBlock * kBlocks, 53);
  const Channels first = alone(kPlans[0], input);
  const Channels second = alone(kPlans[1], input);
  // If both plans sounded the same, effects that mixed up their state could still pass the
  // comparisons below.
  ASSERT_FALSE(reference::sameBits(first, second));  // the plans differ
  Player a(kPlans[0], input);
  Player b(kPlans[1], input);
  // Alternating after every block gives state shared between the effects the chance to leak from
  // one into the other.
  for (std::size_t k = 0; k < kBlocks; ++k) {
    a.block(k);
    b.block(k);
  }
  EXPECT_TRUE(reference::sameBits(a.output, first)) << kPlans[0].name;
  EXPECT_TRUE(reference::sameBits(b.output, second)) << kPlans[1].name;
  EXPECT_EQ(a.host.dispatch(effGetProgram), 0);
  EXPECT_EQ(b.host.dispatch(effGetProgram), 9);
  // Exact comparison is fine here, as the plan computed the value with the same float division.
  EXPECT_EQ(a.host.getParameter(2), 7.0f / 24.0f);
  EXPECT_EQ(b.host.getParameter(2), 18.0f / 24.0f);
}

}  // namespace
