// process and a flush ask for no memory: the test binary's allocation
// functions, which the module binds to, count every request.
#include <gtest/gtest.h>

#include "AllocationHooks.h"
#include "Vst3Host.h"

using namespace vst3host;
namespace v = qorv::vst3;

TEST(Vst3Allocation, ProcessAndFlushAllocateNothing) {
  Module module;
  ASSERT_TRUE(module.loaded()) << module.error();
  Instance p(module);
  ASSERT_TRUE(p.activate());
  Buffers in(512), out(512);
  for (std::size_t c = 0; c < 6; ++c)
    for (std::size_t i = 0; i < 512; ++i) in.samples[c][i] = (i / 9) % 2 ? 0.4f : -0.3f;
  ParameterChanges changes;
  for (std::int32_t t = 0; t < 512; t += 50) changes.add(kGainId, t, (t % 25) / 24.0);
  changes.add(kProgramId, 100, 0.2);
  allocation::arm();
  for (int block = 0; block < 100; ++block) {
    p.process(in.pointers.data(), out.pointers.data(), 512, &changes);
    p.process(nullptr, nullptr, 0, &changes);
  }
  allocation::disarm();
  EXPECT_EQ(allocation::count(), 0);
}
