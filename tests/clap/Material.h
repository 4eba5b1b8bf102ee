// The shared test material and VST 2.4 reference, in CLAP's terms: blocks
// carry Gain events in whole decibels.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Reference.h"

namespace claphost {

using reference::Channels;
using reference::material;
using reference::sameBits;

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
