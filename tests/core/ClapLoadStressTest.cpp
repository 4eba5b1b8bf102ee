// The same race through the built qorv.clap: process with Gain events on an
// audio thread, state.load and state.save on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "BankState.h"
#include "ClapHost.h"
#include "Material.h"
#include "StateStreams.h"

namespace {

// Loads two banks in turn and saves after each load on the main thread, while a second thread
// keeps processing blocks with random Gain events. Each saved state is checked against the bank
// just loaded, and a refused load or a mismatch counts as a loss. The threads share the Host and
// two atomic flags; the block counter is read only after the join.
constexpr int kLoads = 30000;
constexpr std::int32_t kCurrent = 2;
constexpr std::uint32_t kBlock = 64;

TEST(LoadStress, ClapLoadsWhileTheAudioThreadAutomates) {
  const coretest::RacingBanks racing(kCurrent);
  const auto& banks = racing.banks;
  const auto& bytes = racing.bytes;
  claphost::Module module;
  claphost::Host host(module);
  ASSERT_TRUE(host.activate(48000.0, 1, kBlock));

  const coretest::Channels input = coretest::material(kBlock, 8);
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::uint64_t blocks = 0;
  std::thread audio([&] {
    // Comes before the first call made from this thread, so that the host knows it as the audio
    // thread when it checks where calls come from.
    host.setAudioThread(std::this_thread::get_id());
    const qorv::clap::Plugin* p = host.plugin();
    // Failures are gathered in a flag and checked after the join, and the thread carries on.
    if (!p->startProcessing(p)) failed = true;
    claphost::Buffers output(kBlock);
    std::vector<float*> ins;
    for (const auto& channel : input) ins.push_back(const_cast<float*>(channel.data()));
    const qorv::clap::AudioBuffer in{ins.data(), nullptr, 6, 0, 0};
    qorv::clap::AudioBuffer out = output.buffer();
    claphost::EventList events;
    std::mt19937 rng(1);
    while (!stop.load(std::memory_order_relaxed)) {
      events.clear();
      std::uint32_t times[] = {static_cast<std::uint32_t>(rng() % kBlock),
                               static_cast<std::uint32_t>(rng() % kBlock)};
      // CLAP wants events ordered by time, so the two random offsets are put in order first.
      if (times[1] < times[0]) std::swap(times[0], times[1]);
      for (std::uint32_t t : times) events.addGain(t, static_cast<double>(rng() % 25));
      if (host.process(&in, &out, kBlock, &events) != qorv::clap::kProcessContinue) failed = true;
      ++blocks;
    }
    p->stopProcessing(p);
  });

  int losses = 0;
  // Failures are counted, not asserted: leaving the test here would destroy a thread not yet
  // joined, which ends the program.
  for (int k = 0; k < kLoads; ++k) {
    // Alternates the banks, so that a state left over from the previous load differs from the one
    // expected.
    const auto which = static_cast<std::size_t>(k % 2);
    if (!host.load(bytes[which], bytes[which].size())) {
      ++losses;
      continue;
    }
    // Every other pair gives the audio thread a chance to take the state
    // before the save.
    if (k / 2 % 2 == 1)
      for (int y = 0; y < 8; ++y) std::this_thread::yield();
    if (!coretest::othersHold(host.save(), banks[which])) ++losses;
  }
  // The flag only has to be seen eventually. It is the join that makes the plain block counter
  // readable here.
  stop = true;
  audio.join();
  std::printf("%d loads, %d lost, %llu blocks meanwhile\n", kLoads, losses,
              static_cast<unsigned long long>(blocks));
  RecordProperty("losses", losses);
  EXPECT_EQ(losses, 0);
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(host.misplacedCalls(), std::vector<std::string>{});
}

}  // namespace
