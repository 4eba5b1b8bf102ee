// Qorv Lookahead's blocks ask for no memory: the allocation functions of
// this test binary replace the global ones and count while armed. Blocks
// with points, crossed buffers longer than prepared, parameter changes and
// a stream reset all run armed.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "AllocationHooks.h"
#include "BlockRunner.h"
#include "Instance.h"
#include "Material.h"
#include "Parameters.h"

namespace {

TEST(LookaheadAllocation, BlocksAllocateNothing) {
  auto instance = std::make_unique<qorv::Instance>(qorv::lookaheadDescription());
  ASSERT_TRUE(instance->prepare(96000.0, 512));
  instance->activate(true);
  const coretest::Channels input = coretest::material(4096, 4);
  coretest::Channels work = input, out(input.size(), std::vector<float>(4096));
  std::vector<const float*> in, swapped;
  std::vector<float*> outs, onto;
  for (std::size_t c = 0; c < input.size(); ++c) {
    in.push_back(input[c].data());
    outs.push_back(out[c].data());
    swapped.push_back(work[c].data());
    onto.push_back(work[c ^ 1].data());
  }
  long allocations = 0;
  for (std::uint32_t block = 0; block < 60; ++block) {
    const std::uint32_t n = block % 7 == 0 ? 4096 : 1 + block * 53 % 600;
    const bool crossed = block % 3 == 0;
    allocation::arm();
    if (block == 30) instance->resetStream();
    instance->setParameter(1, static_cast<double>(qorv::ceilingOfSetting(block % 62)));
    qorv::BlockRunner runner(*instance, crossed ? swapped.data() : in.data(),
                             crossed ? onto.data() : outs.data(), n);
    runner.gainDb(n / 3, static_cast<std::int32_t>(block % 25));
    runner.ceiling(n / 2, static_cast<std::int32_t>(block * 7 % 62));
    runner.parameter(n - 1, 0, 0.5);
    runner.program(n, static_cast<std::int32_t>(block % qorv::kNumPrograms));
    runner.finish();
    allocation::disarm();
    allocations += allocation::count();
  }
  EXPECT_EQ(allocations, 0);
}

}  // namespace
