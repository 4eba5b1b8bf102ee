#include "Run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace claphost {

Channels runClap(Host& host, const Channels& input, const std::vector<Block>& blocks,
                 bool inPlace) {
  Channels output = inPlace ? input : Channels(6, std::vector<float>(input[0].size()));
  std::thread audio([&] {
    host.setAudioThread(std::this_thread::get_id());
    const clap::Plugin* p = host.plugin();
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
      const clap::AudioBuffer in{ins, nullptr, 6, 0, 0};
      clap::AudioBuffer out{outs, nullptr, 6, 0, 0};
      events.clear();
      for (const auto& [time, value] : b.events) events.addGain(time, value);
      ASSERT_EQ(host.process(&in, &out, b.frames, &events), clap::kProcessContinue);
      at += b.frames;
    }
    p->stopProcessing(p);
  });
  audio.join();
  return output;
}

std::vector<Block> randomBlocks(std::size_t frames, const std::vector<std::uint32_t>& sizes,
                                unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Block> blocks;
  int db = 0;
  for (std::size_t at = 0, k = 0; at < frames; ++k) {
    const auto n =
        static_cast<std::uint32_t>(std::min<std::size_t>(sizes[k % sizes.size()], frames - at));
    Block b{n, {}};
    const int count = static_cast<int>(rng() % 5);
    std::vector<std::uint32_t> times;
    for (int e = 0; e < count; ++e) times.push_back(static_cast<std::uint32_t>(rng() % n));
    std::sort(times.begin(), times.end());
    for (std::uint32_t t : times) {
      if (rng() % 3 != 0) db = static_cast<int>(rng() % 25);  // else the same value again
      b.events.emplace_back(t, static_cast<double>(db));
    }
    blocks.push_back(std::move(b));
    at += n;
  }
  return blocks;
}

}  // namespace claphost
