#include "Description.h"

#include "LookaheadProcessor.h"
#include "Parameters.h"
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

// A new plug-in, so its own VST 2.4 order: Gain first.
constexpr ParameterInfo kLookaheadParameters[] = {
    {0, "Gain", "dB", 0, kMaxGainDb, kMaxGainDb, 0, 0},
    {1, "Ceiling", "dBTP", 0, kCeilingOff, kCeilingSteps, kCeilingDefault, 1,
     ParameterKind::Ceiling},
};

constexpr std::int32_t fourLetters(const char (&id)[5]) noexcept {
  return id[0] << 24 | id[1] << 16 | id[2] << 8 | id[3];
}

// The rule hosts use to replace a VST 2 plug-in with its VST 3 successor:
// "VST", the VST 2.4 unique id, the first nine characters of the name in
// lower case (zeros after a shorter name), as four big-endian words.
constexpr std::array<std::uint32_t, 4> vst3ClassIdOf(std::int32_t uniqueId,
                                                     const char* name) noexcept {
  std::array<std::uint8_t, 16> bytes{'V', 'S', 'T'};
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(3 + i)] =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(uniqueId) >> (24 - 8 * i));
  bool ended = false;
  for (std::size_t i = 0; i < 9; ++i) {
    ended = ended || name[i] == 0;
    const char c = ended ? 0 : name[i];
    bytes[7 + i] = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  std::array<std::uint32_t, 4> words{};
  for (std::size_t w = 0; w < 4; ++w)
    for (std::size_t b = 0; b < 4; ++b) words[w] = words[w] << 8 | bytes[w * 4 + b];
  return words;
}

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
    Processing::Maximizer,
    "qorv",
    nullptr,
};

static_assert(kQorv.vst3ClassId == vst3ClassIdOf(kQorv.vst2UniqueId, kQorv.name));

constexpr const char kLookaheadName[] = "Qorv Lookahead";
constexpr std::int32_t kLookaheadUniqueId = fourLetters("QorL");

constexpr Description kLookahead{
    kLookaheadName,
    "Tellvane",
    "Qorv Lookahead Volume Maximizer",
    "Lookahead volume maximizer with a true-peak ceiling, for 5.1 surround",
    "",
    {QORV_VERSION_MAJOR, QORV_VERSION_MINOR, QORV_VERSION_PATCH},
    QORV_VERSION,
    kLookaheadUniqueId,
    2,
    "com.tellvane.qorv.lookahead",
    kClapFeatures,
    vst3ClassIdOf(kLookaheadUniqueId, kLookaheadName),
    "Fx|Dynamics|Surround",
    "urn:tellvane:qorv:lookahead",
    nullptr,  // its editor comes later; hosts show generic controls
    kLookaheadParameters,
    kNumPrograms,
    kInitName,
    0,  // by rate
    kLayouts,
    5,
    Processing::Lookahead,
    "qorv-lookahead",
    LookaheadProcessor::latencyFor,
};

// "VSTQorLqorv look": the space is the name's fifth character.
static_assert(kLookahead.vst3ClassId ==
              std::array<std::uint32_t, 4>{0x56535451, 0x6F724C71, 0x6F727620, 0x6C6F6F6B});

static_assert(kQorv.version.vst2() ==
              QORV_VERSION_MAJOR * 1000 + QORV_VERSION_MINOR * 100 + QORV_VERSION_PATCH);

}  // namespace

const ChannelLayout* Description::layoutOfChannels(std::uint32_t channels) const noexcept {
  for (const ChannelLayout& l : layouts)
    if (l.channels == channels) return &l;
  return nullptr;
}

const ParameterInfo* Description::parameterOfKind(ParameterKind kind) const noexcept {
  for (const ParameterInfo& p : parameters)
    if (p.kind == kind) return &p;
  return nullptr;
}

std::int32_t Description::indexOfVst2(std::uint32_t vst2Index) const noexcept {
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].vst2Index == vst2Index) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t Description::indexOfId(std::uint32_t id) const noexcept {
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].id == id) return static_cast<std::int32_t>(i);
  return -1;
}

const Description& qorvDescription() noexcept { return kQorv; }
const Description& lookaheadDescription() noexcept { return kLookahead; }

}  // namespace qorv
