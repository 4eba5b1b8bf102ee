// Qorv Lookahead's process and flush ask for no memory either, with every
// kind of point in the blocks and in-place buffers.
#include <gtest/gtest.h>

#include "AllocationHooks.h"
#include "Vst3Host.h"

using namespace vst3host;
namespace v = qorv::vst3;

TEST(Vst3LookaheadAllocation, ProcessAndFlushAllocateNothing) {
  Module module;
  ASSERT_TRUE(module.loaded()) << module.error();
  Instance p(module, nullptr, kLookaheadCid);
  ASSERT_TRUE(p.activate(96000.0, 512));
  Buffers in(512), out(512);
  for (std::size_t c = 0; c < 6; ++c)
    for (std::size_t i = 0; i < 512; ++i) in.samples[c][i] = (i / 9) % 2 ? 0.9f : -0.7f;
  ParameterChanges changes;
  for (std::int32_t t = 0; t < 512; t += 50) {
    changes.add(kLookaheadGainId, t, (t % 25) / 24.0);
    changes.add(kCeilingId, t + 3, (t % 62) / 61.0);
  }
  changes.add(kProgramId, 100, 0.2);
  allocation::arm();
  for (int block = 0; block < 100; ++block) {
    p.process(in.pointers.data(), out.pointers.data(), 512, &changes);
    p.process(in.pointers.data(), in.pointers.data(), 512, &changes);
    p.process(nullptr, nullptr, 0, &changes);
  }
  allocation::disarm();
  EXPECT_EQ(allocation::count(), 0);
}
