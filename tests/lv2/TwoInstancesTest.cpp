// Two instances of the plug-in in one host, each with its own Gain port and
// restored state, their runs interleaved: each plays what it plays alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "Fixtures.h"
#include "Lv2Host.h"

namespace qorv::lv2test {
namespace {

constexpr std::uint32_t kBlock = 512;
constexpr std::size_t kBlocks = 16;

struct FreeState {
  void operator()(LilvState* s) const { lilv_state_free(s); }
};

// The Gain port's value from a state a host saved (tests/fixtures: 17 dB).
float restoredGain(Instance& instance) {
  const std::string file = fixtures::path("lv2-state") + "/state.ttl";
  const std::unique_ptr<LilvState, FreeState> saved(
      lilv_state_new_from_file(world().get(), world().map(), nullptr, file.c_str()));
  float value = 0.0f;
  if (!saved) return value;
  lilv_state_restore(
      saved.get(), instance.get(),
      [](const char* symbol, void* self, const void* v, std::uint32_t size, std::uint32_t) {
        if (std::string(symbol) == "gain" && size == sizeof(float))
          *static_cast<float*>(self) = *static_cast<const float*>(v);
      },
      &value, 0, world().features());
  return value;
}

// The Gain a plan starts with (restored: the fixture's) and the one it moves
// to halfway.
struct Plan {
  const char* name;
  bool restored;
  float first;
  float halfway;
};

const Plan kPlans[] = {{"Gain 9 dB, 15 dB halfway", false, 9.0f, 15.0f},
                       {"the saved state's 17 dB, 2 dB halfway", true, 0.0f, 2.0f}};

class Player {
 public:
  Player(const Plan& plan, const Channels& input) : plan(plan), input(input) {
    gain = plan.restored ? restoredGain(lv2) : plan.first;
    lv2.connect(kGainPort, &gain);
    lv2.activate();
    for (int ch = 0; ch < kChannels; ++ch) output[ch].assign(input[ch].size(), 0.0f);
  }
  void block(std::size_t k) {
    if (k == kBlocks / 2) gain = plan.halfway;
    for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
      lv2.connect(ch, const_cast<float*>(input[ch].data()) + k * kBlock);
      lv2.connect(kChannels + ch, output[ch].data() + k * kBlock);
    }
    lv2.run(kBlock);
  }
  Instance lv2;
  const Plan& plan;
  const Channels& input;
  Channels output;
  float gain = 0.0f;
};

Channels alone(const Plan& plan, const Channels& input) {
  Player p(plan, input);
  for (std::size_t k = 0; k < kBlocks; ++k) p.block(k);
  return p.output;
}

TEST(Lv2TwoInstances, InterleavedRunsPlayAsEachAlone) {
  const Channels input = material(kBlock * kBlocks, 53);
  const Channels first = alone(kPlans[0], input);
  const Channels second = alone(kPlans[1], input);
  ASSERT_FALSE(sameBits(first, second));  // the plans differ
  Player a(kPlans[0], input);
  Player b(kPlans[1], input);
  EXPECT_EQ(b.gain, 17.0f);  // the state was restored
  for (std::size_t k = 0; k < kBlocks; ++k) {
    a.block(k);
    b.block(k);
  }
  EXPECT_TRUE(sameBits(a.output, first)) << kPlans[0].name;
  EXPECT_TRUE(sameBits(b.output, second)) << kPlans[1].name;
}

}  // namespace
}  // namespace qorv::lv2test
