// Blocks through the VST 3 plug-in on an audio thread of its own, as a host
// runs them, and the VST 2.4 plug-in fed the equivalent blocks as the
// reference.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Material.h"
#include "Vst3Host.h"

namespace vst3host {

using claphost::Channels;
using claphost::material;

// One block as a host hands it over: a length and Gain points (offset,
// normalized value) in the order the queue holds them.
struct Block {
  std::int32_t frames;
  std::vector<std::pair<std::int32_t, double>> gain;
};

// inPlace: the output buffers are the input buffers (the input copied in
// first). Every process call must answer kResultOk.
Channels runVst3(Instance& instance, const Channels& input, const std::vector<Block>& blocks,
                 bool inPlace = false);

// The VST 2.4 plug-in fed the same audio, each block cut wherever Gain's
// whole-decibel value changes and setParameter called between the pieces.
// Offsets beyond a block act at its end; one before the last cut acts at the
// cut. Starts from a new instance's Gain (0 dB).
Channels vstReference(const Channels& input, const std::vector<Block>& blocks);

// Blocks of the given sizes, repeated until frames are used up, with up to
// four Gain points each: whole-decibel steps, values between steps, and
// repeats of the value before.
std::vector<Block> randomBlocks(std::size_t frames, const std::vector<std::int32_t>& sizes,
                                unsigned seed);

bool sameBits(const Channels& a, const Channels& b, std::size_t channels = 6);

}  // namespace vst3host
