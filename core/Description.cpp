#include "Description.h"

#include "Processor.h"
#include "Programs.h"

namespace qorv {

namespace {

constexpr const char* kClapFeatures[] = {"audio-effect", "limiter", "mastering", "surround",
                                         nullptr};

constexpr ParameterInfo kParameters[] = {
    // What a new VST 2.4 instance starts with: program 0's Gain of 0 dB.
    {0, "Gain", "dB", 0, kMaxGainDb, kMaxGainDb, 0, 2},
};

using S = Speaker;
// 5.1 in the VST 2.4 plug-in's channel order: L R C LFE Ls Rs.
constexpr ChannelLayout kLayouts[] = {
    {1, "Mono", {S::Mono}},
    {2, "Stereo", {S::L, S::R}},
    {3, "3.0 (L R C)", {S::L, S::R, S::C}},
    {4, "Quadraphonic", {S::L, S::R, S::Ls, S::Rs}},
    {5, "5.0", {S::L, S::R, S::C, S::Ls, S::Rs}},
    {6, "5.1", {S::L, S::R, S::C, S::Lfe, S::Ls, S::Rs}},
};

constexpr Description kQorv{
    "Qorv",
    "Tellvane",
    "Qorv Volume Maximizer",
    "Volume maximizer for 5.1 surround",
    "",
    {QORV_VERSION_MAJOR, QORV_VERSION_MINOR, QORV_VERSION_PATCH},
    QORV_VERSION,
    'Q' << 24 | 'o' << 16 | 'r' << 8 | 'v',
    3,
    "com.tellvane.qorv",
    kClapFeatures,
    // By the rule hosts use to replace a VST 2 plug-in with its VST 3
    // successor: "VST", the VST 2.4 unique id, the name in lower case.
    {0x56535451, 0x6F727671, 0x6F727600, 0x00000000},
    "Fx|Dynamics|Surround",
    "urn:tellvane:qorv",
    "urn:tellvane:qorv:ui",
    kParameters,
    kNumPrograms,
    kInitName,
    0,
    kLayouts,
    5,
};

static_assert(kQorv.version.vst2() ==
              QORV_VERSION_MAJOR * 1000 + QORV_VERSION_MINOR * 100 + QORV_VERSION_PATCH);

}  // namespace

const ChannelLayout* Description::layoutOfChannels(std::uint32_t channels) const noexcept {
  for (const ChannelLayout& l : layouts)
    if (l.channels == channels) return &l;
  return nullptr;
}

const Description& qorvDescription() noexcept { return kQorv; }

}  // namespace qorv
