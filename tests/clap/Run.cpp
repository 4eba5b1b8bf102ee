/*
 * Plays a list of blocks through a plug-in instance on a separate thread and gathers the six
 * output channels, and makes the random block lists that tests feed to both the plug-in and the
 * reference. The caller must have activated the host. The blocks together must not be longer than
 * the input, since each one advances a shared offset into it.
 */
#include "Run.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace claphost {

Channels runClap(Host& host, const Channels& input, const std::vector<Block>& blocks,
                 bool inPlace) {
  Channels output = inPlace ? input : Channels(6, std::vector<float>(input[0].size()));
  std::thread audio([&] {
    host.setAudioThread(std::this_thread::get_id());
    const qorv::clap::Plugin* p = host.plugin();
    // A failed ASSERT leaves only this lambda: the thread is still joined and runClap returns what
    // was written so far.
    ASSERT_TRUE(p->startProcessing(p));
    std::size_t at = 0;
    EventList events;
    for (const Block& b : blocks) {
      float* ins[6];
      float* outs[6];
      for (std::size_t c = 0; c < 6; ++c) {
        ins[c] = inPlace ? output[c].data() + at : const_cast<float*>(input[c].data()) + at;
        outs[c] = output[c].data() + at;
      }
      const qorv::clap::AudioBuffer in{ins, nullptr, 6, 0, 0};
      qorv::clap::AudioBuffer out{outs, nullptr, 6, 0, 0};
      events.clear();
      for (const auto& [time, value] : b.events) events.addGain(time, value);
      ASSERT_EQ(host.process(&in, &out, b.frames, &events), qorv::clap::kProcessContinue);
      at += b.frames;
    }
    p->stopProcessing(p);
  });
  audio.join();
  return output;
}

std::vector<Block> randomBlocks(std::size_t frames, const std::vector<std::uint32_t>& sizes,
                                unsigned seed) {
  const std::vector<std::int32_t> lengths(sizes.begin(), sizes.end());
  const auto points =
      reference::randomBlocks(frames, lengths, seed, [](std::mt19937& rng, double previous) {
        // Two draws in three pick a new whole value from 0 to 24; the third repeats the previous
        // one.
        return rng() % 3 != 0 ? static_cast<double>(rng() % 25) : previous;
      });
  std::vector<Block> blocks;
  blocks.reserve(points.size());
  for (const reference::Block& p : points) {
    Block& b = blocks.emplace_back(Block{static_cast<std::uint32_t>(p.frames), {}});
    for (const auto& [offset, db] : p.gain)
      b.events.emplace_back(static_cast<std::uint32_t>(offset), db);
  }
  return blocks;
}

}  // namespace claphost
