// Blocks through the VST 3 plug-in on an audio thread of its own, as a host
// runs them, and the VST 2.4 plug-in fed the equivalent blocks as the
// reference.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Reference.h"
#include "Vst3Host.h"

namespace vst3host {

using reference::Channels;
using reference::material;
using reference::sameBits;
using reference::vstReference;
using reference::vstSplit;

// One block as a host hands it over: a length and Gain points (offset,
// normalized value) in the order the queue holds them.
using Block = reference::Block;

// inPlace: the output buffers are the input buffers (the input copied in
// first). Every process call must answer kResultOk.
Channels runVst3(Instance& instance, const Channels& input, const std::vector<Block>& blocks,
                 bool inPlace = false);

// Blocks of the given sizes, repeated until frames are used up, with up to
// four Gain points each: whole-decibel steps, values between steps, and
// repeats of the value before.
std::vector<Block> randomBlocks(std::size_t frames, const std::vector<std::int32_t>& sizes,
                                unsigned seed);

}  // namespace vst3host
