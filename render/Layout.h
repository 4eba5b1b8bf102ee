// Which speaker arrangement a file of 1 … 6 channels is proposed to the
// plug-in as, and how its channels are named in reports and plots. The
// channel orders are those of WAV's default channel masks, so a file that
// carries no channel map of its own is taken the way other tools take it.
#pragma once

#include <span>
#include <string_view>

#include "Abi.h"

namespace qorv::render {

constexpr int kMaxChannels = 6;

struct Speaker {
  vst::VstSpeakerType type;
  std::string_view name;
};

struct Layout {
  vst::VstSpeakerArrangementType type;
  std::span<const Speaker> speakers;
};

// channels outside 1 … kMaxChannels give an empty layout (type kSpeakerArrEmpty).
Layout layoutFor(int channels);

// Fills a host-owned record (with its eight declared entries) for the layout:
// arrangement type, channel count, speaker types and names; every other
// field zero.
void fillArrangement(const Layout& layout, vst::VstSpeakerArrangement& arrangement);

}  // namespace qorv::render
