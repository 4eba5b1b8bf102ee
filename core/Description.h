// What a plug-in is, as data every format reads: its identity and version,
// each format's ids, its parameters, its programs, its latency and the
// channel layouts it accepts. A format answers its host's questions from
// here; a second plug-in is a second description.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qorv {

// Speaker positions as the layouts name them; each format maps them onto its
// own (VST 3 speaker bits, CLAP surround ids, LV2 designations).
enum class Speaker : std::uint8_t { Mono, L, R, C, Lfe, Ls, Rs };

struct ChannelLayout {
  std::uint32_t channels;
  const char* name;
  std::array<Speaker, 6> speakers;  // the first `channels` are used
};

// How a format turns a host's value into whole decibels where formats
// differ: the VST 2.4 and VST 3 normalised value, CLAP's plain decibels,
// LV2's port value in decibels.
struct ParameterInfo {
  std::uint32_t id;  // CLAP's param id
  const char* name;
  const char* unit;
  std::int32_t minimum;
  std::int32_t maximum;
  std::int32_t steps;
  std::int32_t defaultValue;
  std::uint32_t vst2Index;  // also the VST 3 ParamID, so automation carries over
};

struct Version {
  int major;
  int minor;
  int patch;
  // The VST 2.4 vendor version: 2.0.4 is 2004.
  constexpr std::int32_t vst2() const noexcept { return major * 1000 + minor * 100 + patch; }
};

struct Description {
  const char* name;
  const char* vendor;
  const char* product;  // VST 2.4's product string
  const char* comment;  // one line, for CLAP's description and LV2's comment
  const char* url;
  Version version;
  const char* versionText;  // "2.0.4"

  // VST 2.4
  std::int32_t vst2UniqueId;
  std::int32_t vst2NumParams;
  // CLAP
  const char* clapId;
  std::span<const char* const> clapFeatures;  // ends with a null entry
  // VST 3: the processor's class id as four words, and its sub-categories.
  std::array<std::uint32_t, 4> vst3ClassId;
  const char* vst3Subcategories;
  // LV2
  const char* lv2Uri;
  const char* lv2UiUri;

  std::span<const ParameterInfo> parameters;
  std::int32_t numPrograms;
  const char* initProgramName;
  std::uint32_t latency;  // frames
  // Fewest channels first; defaultLayout is the one a new instance has.
  std::span<const ChannelLayout> layouts;
  std::uint32_t defaultLayout;

  const ChannelLayout& layoutAt(std::uint32_t index) const noexcept { return layouts[index]; }
  const ChannelLayout& defaultChannelLayout() const noexcept { return layouts[defaultLayout]; }
  // Null when no layout has that many channels.
  const ChannelLayout* layoutOfChannels(std::uint32_t channels) const noexcept;
  std::uint32_t maxChannels() const noexcept { return defaultChannelLayout().channels; }
  const ParameterInfo& gain() const noexcept { return parameters[0]; }
};

// Qorv, the volume maximizer.
const Description& qorvDescription() noexcept;

}  // namespace qorv
