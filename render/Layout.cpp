#include "Layout.h"

#include <algorithm>
#include <cstring>

namespace qorv::render {
namespace {

using vst::VstSpeakerType;

constexpr Speaker kMono[] = {{vst::kSpeakerM, "M"}};
constexpr Speaker kStereo[] = {{vst::kSpeakerL, "L"}, {vst::kSpeakerR, "R"}};
constexpr Speaker k30[] = {{vst::kSpeakerL, "L"}, {vst::kSpeakerR, "R"}, {vst::kSpeakerC, "C"}};
constexpr Speaker k40[] = {
    {vst::kSpeakerL, "L"}, {vst::kSpeakerR, "R"}, {vst::kSpeakerLs, "Ls"}, {vst::kSpeakerRs, "Rs"}};
constexpr Speaker k50[] = {{vst::kSpeakerL, "L"},
                           {vst::kSpeakerR, "R"},
                           {vst::kSpeakerC, "C"},
                           {vst::kSpeakerLs, "Ls"},
                           {vst::kSpeakerRs, "Rs"}};
constexpr Speaker k51[] = {{vst::kSpeakerL, "L"},   {vst::kSpeakerR, "R"},
                           {vst::kSpeakerC, "C"},   {vst::kSpeakerLfe, "Lfe"},
                           {vst::kSpeakerLs, "Ls"}, {vst::kSpeakerRs, "Rs"}};

}  // namespace

Layout layoutFor(int channels) {
  switch (channels) {
    case 1:
      return {vst::kSpeakerArrMono, kMono};
    case 2:
      return {vst::kSpeakerArrStereo, kStereo};
    // Three channels are L R C in WAV's order: 3.0 cine, not 3.0 music (L R S).
    case 3:
      return {vst::kSpeakerArr30Cine, k30};
    // Four are quadraphonic, L R Ls Rs: 4.0 music, not 4.0 cine (L R C S).
    case 4:
      return {vst::kSpeakerArr40Music, k40};
    case 5:
      return {vst::kSpeakerArr50, k50};
    case 6:
      return {vst::kSpeakerArr51, k51};
    default:
      return {vst::kSpeakerArrEmpty, {}};
  }
}

void fillArrangement(const Layout& layout, vst::VstSpeakerArrangement& arrangement) {
  std::memset(&arrangement, 0, sizeof arrangement);
  arrangement.type = layout.type;
  arrangement.numChannels = static_cast<vst::int32>(layout.speakers.size());
  for (std::size_t i = 0; i < layout.speakers.size(); ++i) {
    vst::VstSpeakerProperties& speaker = arrangement.speakers[i];
    speaker.type = layout.speakers[i].type;
    const std::size_t n = std::min(layout.speakers[i].name.size(), sizeof speaker.name - 1);
    std::memcpy(speaker.name, layout.speakers[i].name.data(), n);
  }
}

}  // namespace qorv::render
