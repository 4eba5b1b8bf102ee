// Instances are independent: two of them, each processing on its own audio
// thread at once, give what each gives alone.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Run.h"

using namespace claphost;

TEST(ClapThreads, TwoInstancesOnTwoThreads) {
  Module module;
  constexpr std::size_t kFrames = 40000;
  const Channels inputA = material(kFrames, 21), inputB = material(kFrames, 22);
  const std::vector<Block> blocksA = randomBlocks(kFrames, {256, 17}, 5);
  const std::vector<Block> blocksB = randomBlocks(kFrames, {1000, 3}, 6);
  const Channels expectedA = vstReference(inputA, blocksA);
  const Channels expectedB = vstReference(inputB, blocksB);
  Host a(module), b(module);
  ASSERT_TRUE(a.activate());
  ASSERT_TRUE(b.activate());
  Channels gotA, gotB;
  // Each runClap starts its own audio thread; the two run at the same time.
  std::thread first([&] { gotA = runClap(a, inputA, blocksA); });
  std::thread second([&] { gotB = runClap(b, inputB, blocksB); });
  first.join();
  second.join();
  for (std::size_t c = 0; c < 6; ++c) {
    EXPECT_EQ(std::memcmp(gotA[c].data(), expectedA[c].data(), kFrames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(gotB[c].data(), expectedB[c].data(), kFrames * sizeof(float)), 0);
  }
}

TEST(ClapThreads, MainThreadReadsGainWhileTheAudioThreadChangesIt) {
  Module module;
  constexpr std::size_t kFrames = 48000;
  const Channels input = material(kFrames, 2);
  const std::vector<Block> blocks = randomBlocks(kFrames, {64}, 9);
  Host host(module);
  ASSERT_TRUE(host.activate());
  std::atomic<bool> done{false};
  std::thread audio([&] {
    runClap(host, input, blocks);
    done = true;
  });
  // get_value, texts and state on the main thread meanwhile.
  while (!done.load()) {
    const double db = host.gainDb();
    ASSERT_GE(db, 0.0);
    ASSERT_LE(db, 24.0);
    (void)host.save();
  }
  audio.join();
  EXPECT_EQ(host.misplacedCalls(), std::vector<std::string>{});
}
