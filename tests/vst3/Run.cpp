/*
 * Feeds an input through a plug-in instance block by block on a separate thread, and builds random
 * block lists for such runs.
 */
#include "Run.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace vst3host {

Channels runVst3(Instance& instance, const Channels& input, const std::vector<Block>& blocks,
                 bool inPlace) {
  Channels output = inPlace ? input : Channels(6, std::vector<float>(input[0].size()));
  std::thread audio([&] {
    std::size_t at = 0;
    ParameterChanges changes;
    for (const Block& b : blocks) {
      float* ins[6];
      float* outs[6];
      for (std::size_t c = 0; c < 6; ++c) {
        ins[c] = inPlace ? output[c].data() + at : const_cast<float*>(input[c].data()) + at;
        outs[c] = output[c].data() + at;
      }
      changes.clear();
      for (const auto& [offset, value] : b.gain) changes.add(kGainId, offset, value);
      // A failed assertion returns from the lambda only: the remaining blocks are skipped, and the
      // caller still joins and returns the output.
      ASSERT_EQ(instance.process(ins, outs, b.frames, &changes), qorv::vst3::kResultOk);
      at += static_cast<std::size_t>(b.frames);
    }
  });
  // The thread writes into output by reference, so it must end before the return.
  audio.join();
  return output;
}

std::vector<Block> randomBlocks(std::size_t frames, const std::vector<std::int32_t>& sizes,
                                unsigned seed) {
  // Case 0 draws whole decibels (12 / 24 = 0.5), case 1 steps of 0.0001.
  return reference::randomBlocks(frames, sizes, seed, [](std::mt19937& rng, double previous) {
    switch (rng() % 3) {
      case 0:
        return static_cast<double>(rng() % 25) / 24.0;
      case 1:
        return static_cast<double>(rng() % 10001) / 10000.0;
      default:
        return previous;  // the same value again
    }
  });
}

}  // namespace vst3host
