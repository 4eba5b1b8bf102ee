// Six channels of test audio with zero crossings, quiet and loud stretches
// and a little noise, so that where a block is cut changes the engine's
// output; and the VST 2.4 plug-in run over it as the reference.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "TestHost.h"

namespace claphost {

using Channels = std::vector<std::vector<float>>;

Channels material(std::size_t frames, unsigned seed = 1);

// One block as a host hands it over: a length and Gain events (time, whole
// decibels), in time order.
struct Block {
  std::uint32_t frames;
  std::vector<std::pair<std::uint32_t, double>> events;
};

// The VST 2.4 plug-in fed the same audio, with each block cut wherever Gain's
// whole-decibel value changes and setParameter called between the pieces.
// Event times beyond a block act at its end. Starts from the Gain of a new
// instance (0 dB).
Channels vstReference(const Channels& input, const std::vector<Block>& blocks);
// The same, each block cut at the given offsets (to show that a split shows).
Channels vstSplit(const Channels& input, std::uint32_t frames, std::uint32_t at);

}  // namespace claphost
