// What the plug-in formats' tests compare their audio with: six channels of
// test material, and the VST 2.4 plug-in (qorv.so through its AEffect) run
// over it, each block cut wherever Gain's whole-decibel value changes.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace reference {

using Channels = std::vector<std::vector<float>>;

// Zero crossings, quiet and loud stretches and a little noise, so that where
// a block is cut changes the engine's output.
Channels material(std::size_t frames, unsigned seed = 1);

// One block: a length and Gain points (offset, value as setParameter takes
// it), in the order they act.
struct Block {
  std::int32_t frames;
  std::vector<std::pair<std::int32_t, double>> gain;
};

// The VST 2.4 plug-in fed the same audio, each block cut wherever Gain's
// whole-decibel value changes and setParameter called between the pieces.
// Offsets beyond a block act at its end; one before the last cut acts at the
// cut. Starts from a new instance's Gain (0 dB).
Channels vstReference(const Channels& input, const std::vector<Block>& blocks);

// Gain 12 dB throughout, each block of the given length cut at offset at (to
// show that a split shows).
Channels vstSplit(const Channels& input, std::int32_t frames, std::int32_t at);

// Blocks of the given sizes, repeated until frames are used up, with up to
// four Gain points each at random offsets, in order; next(rng, previous)
// gives each point's value.
std::vector<Block> randomBlocks(std::size_t frames, const std::vector<std::int32_t>& sizes,
                                unsigned seed,
                                const std::function<double(std::mt19937&, double)>& next);

bool sameBits(const Channels& a, const Channels& b, std::size_t channels = 6);

}  // namespace reference
