// A state loaded on the main thread while the audio thread runs blocks with
// Gain points: every load must reach the bank whole. Both banks have the same
// current program, so the points only ever write that one; any other
// program that does not hold the loaded Gain afterwards is a lost load.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "BankState.h"
#include "BlockRunner.h"
#include "Instance.h"
#include "Material.h"
#include "StateStreams.h"

namespace {

constexpr int kLoads = 30000;
constexpr std::int32_t kCurrent = 2;
constexpr std::uint32_t kBlock = 64;

TEST(LoadStress, InstanceLoadsWhileTheAudioThreadAutomates) {
  const coretest::RacingBanks racing(kCurrent);
  const auto& banks = racing.banks;
  const auto& bytes = racing.bytes;
  qorv::Instance instance;
  ASSERT_TRUE(instance.prepare(kBlock));
  instance.activate(true);

  const coretest::Channels input = coretest::material(kBlock, 8);
  std::atomic<bool> stop{false};
  std::uint64_t blocks = 0;
  std::thread audio([&] {
    coretest::Channels output(input.size(), std::vector<float>(kBlock));
    coretest::Pointers p(input, output);
    std::mt19937 rng(1);
    while (!stop.load(std::memory_order_relaxed)) {
      qorv::BlockRunner runner(instance, p.inputs.data(), p.outputs.data(), kBlock);
      for (int k = 0; k < 2; ++k)
        runner.gainDb(static_cast<std::uint32_t>(rng() % kBlock),
                      static_cast<std::int32_t>(rng() % 25));
      runner.finish();
      ++blocks;
    }
  });

  int losses = 0;
  for (int k = 0; k < kLoads; ++k) {
    const auto which = static_cast<std::size_t>(k % 2);
    coretest::VectorSource source(bytes[which], bytes[which].size());
    if (!instance.loadState(source)) {
      ++losses;
      continue;
    }
    // Every other pair saves once the audio thread has taken the state (the
    // two banks differ in program 0), the rest while it still waits.
    if (k / 2 % 2 == 1)
      while (instance.storedGain(0) != banks[which].gains[0]) std::this_thread::yield();
    if (!coretest::othersHold(coretest::saved(instance), banks[which])) ++losses;
  }
  stop = true;
  audio.join();
  std::printf("%d loads, %d lost, %llu blocks meanwhile\n", kLoads, losses,
              static_cast<unsigned long long>(blocks));
  RecordProperty("losses", losses);
  EXPECT_EQ(losses, 0);
}

}  // namespace
