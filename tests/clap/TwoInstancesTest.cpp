// Two instances from the one factory, each with its own Gain and loaded
// state, their blocks interleaved: each plays what it plays alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "ClapHost.h"
#include "Material.h"

using namespace claphost;

namespace {

// Plays the same input through two Plans, first in separate runs and then with two live Players
// taking turns block by block, and requires bit-equal output. A Player builds its Host from the
// shared Module, runs setup, then activates. After that block(k) must be called with k rising from
// 0, because the instance carries state from block to block and the Plan's halfway step fires at k
// == 8.
constexpr std::uint32_t kBlock = 512;
constexpr std::size_t kBlocks = 16;

// Built on the first call and kept until the program exits, so it outlives the Hosts made from it.
Module& module() {
  static Module m;
  return m;
}

// A state saved by another instance at db.
std::vector<std::uint8_t> stateAt(double db) {
  // The donor is a further instance of the same module. When a halfway step calls this, the donor
  // comes and goes while the Players' instances are active.
  Host donor(module());
  donor.flushGain(db);
  return donor.save();
}

// What a host does to one instance before activation and halfway.
struct Plan {
  const char* name;
  void (*setup)(Host&);
  void (*halfway)(Host&, EventList&);
};

const Plan kPlans[] = {
    {"Gain 6 dB flushed, a 15 dB event halfway", [](Host& h) { h.flushGain(6.0); },
     [](Host&, EventList& events) { events.addGain(100, 15.0); }},
    {"a state at 20 dB, a state at 3 dB loaded while active",
     [](Host& h) { ASSERT_TRUE(h.load(stateAt(20.0))); },
     [](Host& h, EventList&) { ASSERT_TRUE(h.load(stateAt(3.0))); }},
};

class Player {
 public:
  Player(const Plan& plan, const Channels& input)
      : host(module()), plan(plan), input(input), output(6, std::vector<float>(input[0].size())) {
    // An ASSERT inside setup returns from that lambda alone, so a failed load is reported and
    // construction still goes on to activate.
    plan.setup(host);
    EXPECT_TRUE(host.activate(48000.0, 1, kBlock));
  }
  void block(std::size_t k) {
    EventList events;
    // Block 8 starts at sample 4096, so the event at offset 100 falls on sample 4196 of the whole
    // output.
    if (k == kBlocks / 2) plan.halfway(host, events);
    float* ins[6];
    float* outs[6];
    for (std::size_t ch = 0; ch < 6; ++ch) {
      ins[ch] = const_cast<float*>(input[ch].data()) + k * kBlock;
      outs[ch] = output[ch].data() + k * kBlock;
    }
    const qorv::clap::AudioBuffer in{ins, nullptr, 6, 0, 0};
    qorv::clap::AudioBuffer out{outs, nullptr, 6, 0, 0};
    EXPECT_EQ(host.process(&in, &out, kBlock, &events), qorv::clap::kProcessContinue);
  }
  Host host;
  // Both references are kept, not copied: the Plan and the input must outlive the Player.
  const Plan& plan;
  const Channels& input;
  Channels output;
};

Channels alone(const Plan& plan, const Channels& input) {
  Player p(plan, input);
  for (std::size_t k = 0; k < kBlocks; ++k) p.block(k);
  return p.output;
}

TEST(ClapTwoInstances, InterleavedBlocksPlayAsEachAlone) {
  const Channels input = material(kBlock * kBlocks, 53);
  const Channels first = alone(kPlans[0], input);
  const Channels second = alone(kPlans[1], input);
  ASSERT_FALSE(sameBits(first, second));  // the plans differ
  Player a(kPlans[0], input);
  Player b(kPlans[1], input);
  for (std::size_t k = 0; k < kBlocks; ++k) {
    a.block(k);
    b.block(k);
  }
  EXPECT_TRUE(sameBits(a.output, first)) << kPlans[0].name;
  EXPECT_TRUE(sameBits(b.output, second)) << kPlans[1].name;
  // The last values set halfway: 15 from the event, 3 from the loaded state.
  EXPECT_EQ(a.host.gainDb(), 15.0);
  EXPECT_EQ(b.host.gainDb(), 3.0);
}

}  // namespace
