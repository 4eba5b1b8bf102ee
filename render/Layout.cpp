/*
 * Turns a channel count or a file's channel map into a speaker arrangement, names arrangement
 * types, and writes a layout into the record a plug-in receives. One table of arrangements serves
 * the first three tasks: a count picks an entry by position, a map is compared with the entries
 * speaker by speaker, and a name is found by type. The layouts returned are copies whose speaker
 * names point to string literals, so they stay valid without the table. An empty layout means that
 * nothing fitted.
 */
#include "Layout.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace qorv::render {
namespace {

using vst2::VstSpeakerType;

constexpr Speaker kM{vst2::kSpeakerM, "M"}, kL{vst2::kSpeakerL, "L"}, kR{vst2::kSpeakerR, "R"},
    kC{vst2::kSpeakerC, "C"}, kLfe{vst2::kSpeakerLfe, "LFE"}, kLs{vst2::kSpeakerLs, "Ls"},
    kRs{vst2::kSpeakerRs, "Rs"}, kS{vst2::kSpeakerS, "S"};

// Every arrangement of up to six channels that a channel mask can express,
// in the mask's order (which is the order of the channels in the file).
struct Known {
  vst2::VstSpeakerArrangementType type;
  std::string_view name;
  std::vector<Speaker> speakers;
};

// Built on the first call and kept until the program ends. layoutFor picks entries by position, so
// inserting or moving a row means changing its indices. No two rows have the same speaker list, so
// the order does not affect layoutForChannelMap.
const std::vector<Known>& known() {
  static const std::vector<Known> all = {
      {vst2::kSpeakerArrMono, "mono", {kM}},
      {vst2::kSpeakerArrStereo, "stereo", {kL, kR}},
      {vst2::kSpeakerArr30Cine, "3.0 cine", {kL, kR, kC}},
      {vst2::kSpeakerArr30Music, "3.0 music", {kL, kR, kS}},
      {vst2::kSpeakerArr31Cine, "3.1 cine", {kL, kR, kC, kLfe}},
      {vst2::kSpeakerArr31Music, "3.1 music", {kL, kR, kLfe, kS}},
      {vst2::kSpeakerArr40Cine, "4.0 cine", {kL, kR, kC, kS}},
      {vst2::kSpeakerArr40Music, "4.0 music (quad)", {kL, kR, kLs, kRs}},
      {vst2::kSpeakerArr41Cine, "4.1 cine", {kL, kR, kC, kLfe, kS}},
      {vst2::kSpeakerArr41Music, "4.1 music", {kL, kR, kLfe, kLs, kRs}},
      {vst2::kSpeakerArr50, "5.0", {kL, kR, kC, kLs, kRs}},
      {vst2::kSpeakerArr51, "5.1", {kL, kR, kC, kLfe, kLs, kRs}},
  };
  return all;
}

// A channel map's speaker as a VST speaker type; -1 for one with no place here.
int speakerOf(int code, std::size_t channels) {
  switch (code) {
    case SF_CHANNEL_MAP_MONO:
      return vst2::kSpeakerM;
    // The channel count matters only here: the same code is M in a file of one channel and C in a
    // wider one.
    case SF_CHANNEL_MAP_CENTER:
      // A lone centre channel is a mono file.
      return channels == 1 ? vst2::kSpeakerM : vst2::kSpeakerC;
    case SF_CHANNEL_MAP_LEFT:
      return vst2::kSpeakerL;
    case SF_CHANNEL_MAP_RIGHT:
      return vst2::kSpeakerR;
    case SF_CHANNEL_MAP_LFE:
      return vst2::kSpeakerLfe;
    // Side and rear pairs are both the surround pair of a 5.1 arrangement.
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
      return vst2::kSpeakerLs;
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
      return vst2::kSpeakerRs;
    case SF_CHANNEL_MAP_REAR_CENTER:
      return vst2::kSpeakerS;
    // One code without a counterpart is enough to make the whole map match no arrangement.
    default:
      return -1;
  }
}

Layout layoutOf(const Known& k) { return {k.type, k.speakers}; }

}  // namespace

// Used on the count alone, so it picks one arrangement where the table has several of that size.
Layout layoutFor(int channels) {
  switch (channels) {
    case 1:
      return layoutOf(known()[0]);
    case 2:
      return layoutOf(known()[1]);
    // Three channels are L R C in WAV's order: 3.0 cine, not 3.0 music (L R S).
    case 3:
      return layoutOf(known()[2]);
    // Four are quadraphonic, L R Ls Rs: 4.0 music, not 4.0 cine (L R C S).
    case 4:
      return layoutOf(known()[7]);
    case 5:
      // Index 10 is 5.0 (L R C Ls Rs), chosen over the two 4.1 rows that also have five channels.
      return layoutOf(known()[10]);
    case 6:
      return layoutOf(known()[11]);
    default:
      return {};
  }
}

// Speakers must agree in order as well as in kind. L R C LFE gives 3.1 cine, where layoutFor(4)
// would say quad, but L R LFE C gives an empty layout although the speakers are the same. 5.1 is
// found with either side or rear surrounds, since speakerOf maps both pairs to Ls and Rs. An empty
// map matches nothing, as no row is without speakers.
Layout layoutForChannelMap(std::span<const int> channelMap) {
  for (const Known& k : known()) {
    if (k.speakers.size() != channelMap.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < channelMap.size() && same; ++i)
      same = speakerOf(channelMap[i], channelMap.size()) == k.speakers[i].type;
    if (same) return layoutOf(k);
  }
  return {};
}

// The views point to string literals, so callers may keep them.
std::string_view arrangementName(vst2::VstSpeakerArrangementType type) {
  for (const Known& k : known()) {
    if (k.type == type) return k.name;
  }
  // These types have no row in the table, so the layout functions do not produce them, but a
  // plug-in may report one. A row added to the table takes precedence over a case here.
  switch (type) {
    case vst2::kSpeakerArrUserDefined:
      return "user-defined";
    case vst2::kSpeakerArrEmpty:
      return "empty";
    case vst2::kSpeakerArrStereoSurround:
      return "stereo surround (Ls Rs)";
    case vst2::kSpeakerArrStereoCenter:
      return "stereo centre (Lc Rc)";
    case vst2::kSpeakerArrStereoSide:
      return "stereo side (Sl Sr)";
    case vst2::kSpeakerArrStereoCLfe:
      return "C and LFE";
    case vst2::kSpeakerArr60Cine:
      return "6.0 cine";
    case vst2::kSpeakerArr60Music:
      return "6.0 music";
    case vst2::kSpeakerArr61Cine:
      return "6.1 cine";
    case vst2::kSpeakerArr61Music:
      return "6.1 music";
    case vst2::kSpeakerArr70Cine:
      return "7.0 cine";
    case vst2::kSpeakerArr70Music:
      return "7.0 music";
    case vst2::kSpeakerArr71Cine:
      return "7.1 cine";
    case vst2::kSpeakerArr71Music:
      return "7.1 music";
    case vst2::kSpeakerArr80Cine:
      return "8.0 cine";
    case vst2::kSpeakerArr80Music:
      return "8.0 music";
    case vst2::kSpeakerArr81Cine:
      return "8.1 cine";
    case vst2::kSpeakerArr81Music:
      return "8.1 music";
    case vst2::kSpeakerArr102:
      return "10.2";
    default:
      // An empty view lets the caller choose its own wording; arrangementText in Info.cpp falls
      // back to the number.
      return {};
  }
}

void fillArrangement(const Layout& layout, vst2::VstSpeakerArrangement& arrangement) {
  // Clearing first is what terminates the names and zeroes the fields and entries not set below.
  std::memset(&arrangement, 0, sizeof arrangement);
  arrangement.type = layout.type;
  arrangement.numChannels = static_cast<vst2::int32>(layout.speakers.size());
  for (std::size_t i = 0; i < layout.speakers.size() && i < vst2::kDeclaredSpeakers; ++i) {
    vst2::VstSpeakerProperties& speaker = arrangement.speakers[i];
    speaker.type = layout.speakers[i].type;
    // At most one byte less than the field is copied, so a zero from the memset remains at the
    // end. "LFE" copies three bytes; a longer name would be cut. The length is taken from the
    // view, which need not be terminated itself.
    const std::size_t n = std::min(layout.speakers[i].name.size(), sizeof speaker.name - 1);
    std::memcpy(speaker.name, layout.speakers[i].name.data(), n);
  }
}

}  // namespace qorv::render
