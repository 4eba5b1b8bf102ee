// The audio thread must never allocate: an allocation can take a lock or a
// system call and miss the host's deadline. The allocation functions of this
// binary replace the global ones (the plug-in, loaded with dlopen, binds to
// them) and count what happens inside processReplacing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "AllocationHooks.h"
#include "StressSupport.h"
#include "TestHost.h"

using namespace qorv::vst2;
using stress::Block;
using testhost::Host;

namespace {

// Counts the allocations of one call.
template <typename Call>
long allocationsOf(Call call) {
  allocation::arm();
  call();
  allocation::disarm();
  return allocation::count();
}

}  // namespace

// Blocks whose head is the whole block need the most scratch storage: a
// constant, or a tone whose first zero crossing comes last.
TEST(Realtime, ProcessReplacingAllocatesNothing) {
  std::mt19937 random(stress::seed("realtime"));
  struct Case {
    const char* name;
    int32 frames;
    int32 channels;
    float gain;
    float constant;  // 0 for material from the random source
  };
  const Case cases[] = {
      {"empty block", 0, 6, 0.5f, 0.0f},
      {"one sample", 1, 6, 1.0f, 0.7f},
      {"8192 of a constant: all head", 8192, 6, 1.0f, 0.4f},
      {"8192 of a constant over full scale", 8192, 6, 0.5f, 1.7f},
      {"8192 of material", 8192, 6, 0.5f, 0.0f},
      {"a prime size, stereo", 4093, 2, 1.0f, 0.0f},
      {"no channels", 512, 0, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    std::vector<unsigned char> bytes(arrangementBytes(c.channels));
    auto* proposal = reinterpret_cast<VstSpeakerArrangement*>(bytes.data());
    proposal->numChannels = c.channels;
    // A negotiation allocates its records: proof that the count sees the
    // plug-in's allocations at all.
    intptr negotiation = 0;
    ASSERT_GT(allocationsOf([&] {
                negotiation = host.dispatch(effSetSpeakerArrangement, 0,
                                            reinterpret_cast<intptr>(proposal), proposal);
              }),
              0);
    ASSERT_EQ(negotiation, 1);
    host.setParameter(2, c.gain);
    for (bool inPlace : {false, true}) {
      for (int repeat = 0; repeat < 3; ++repeat) {
        Block block(c.frames, inPlace);
        if (c.constant != 0.0f)
          for (float* channel : block.inputs) std::fill(channel, channel + block.n, c.constant);
        else
          block.fill(random);
        EXPECT_EQ(allocationsOf([&] { block.process(host); }), 0);
      }
    }
  }
}
