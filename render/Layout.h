// Which speaker arrangement a file of 1 … 6 channels is proposed to the
// plug-in as, and how its channels are named in reports and plots. Without a
// channel map of its own a file is taken in the order of WAV's default
// channel masks, the way other tools take it; with one (a WAVE_FORMAT_
// EXTENSIBLE mask, say) its speakers decide.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "vst2/Abi.h"

namespace qorv::render {

constexpr int kMaxChannels = 6;

struct Speaker {
  vst2::VstSpeakerType type;
  std::string_view name;
};

struct Layout {
  vst2::VstSpeakerArrangementType type = vst2::kSpeakerArrEmpty;
  std::vector<Speaker> speakers;
};

// channels outside 1 … kMaxChannels give an empty layout (type kSpeakerArrEmpty).
Layout layoutFor(int channels);

// The layout a file's own channel map (libsndfile's codes, one per channel)
// describes; empty when the map names a speaker or a set of speakers no VST
// arrangement of up to six channels has.
Layout layoutForChannelMap(std::span<const int> channelMap);

// "5.1", "stereo", "4.0 music" and the like; empty for a type without a name.
std::string_view arrangementName(vst2::VstSpeakerArrangementType type);

// Fills a host-owned record (with its eight declared entries) for the layout:
// arrangement type, channel count, speaker types and names; every other
// field zero.
void fillArrangement(const Layout& layout, vst2::VstSpeakerArrangement& arrangement);

}  // namespace qorv::render
