// Runs blocks through the CLAP plug-in on an audio thread of its own, as a
// host does: start_processing, one process call per block with its Gain
// events, stop_processing.
#pragma once

#include "ClapHost.h"
#include "Material.h"

namespace claphost {

// inPlace: the output buffers are the input buffers (the input copied in
// first). Every process call must answer CONTINUE.
Channels runClap(Host& host, const Channels& input, const std::vector<Block>& blocks,
                 bool inPlace = false);

// Blocks of the given sizes, repeated until frames are used up, with up to
// four Gain events each at random times: some change the whole-decibel value,
// some repeat it.
std::vector<Block> randomBlocks(std::size_t frames, const std::vector<std::uint32_t>& sizes,
                                unsigned seed);

}  // namespace claphost
