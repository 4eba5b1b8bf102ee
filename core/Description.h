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

// What a parameter's steps are and how its value reads (Parameters.h holds
// the rules).
enum class ParameterKind : std::uint8_t {
  WholeDecibels,  // Gain: 0 … 24 dB
  Ceiling,        // settings 0 … 60 for −6.0 … 0.0 dBTP by tenths, 61 Off
};

// How a format turns a host's value into the parameter's steps where formats
// differ: the VST 2.4 and VST 3 normalised value, CLAP's plain value, LV2's
// port value. minimum, maximum and defaultValue are steps: whole decibels
// for Gain (also its plain value in CLAP and LV2), the setting for Ceiling.
struct ParameterInfo {
  std::uint32_t id;  // CLAP's param id
  const char* name;
  const char* unit;
  std::int32_t minimum;
  std::int32_t maximum;
  std::int32_t steps;  // VST 3's step count: one less than the values
  std::int32_t defaultValue;
  std::uint32_t vst2Index;  // also the VST 3 ParamID, so automation carries over
  ParameterKind kind = ParameterKind::WholeDecibels;
};

// The signal path an instance runs and, with it, the saved state's form.
enum class Processing : std::uint8_t {
  Maximizer,  // Qorv: the engine per block, no latency
  Lookahead,  // Qorv Lookahead: the streaming engine, then the true-peak ceiling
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
  // Frames, when it is the same at every sample rate; otherwise latencyOfRate
  // answers (latencyAt asks the right one, Instance::latency() answers for
  // the prepared rate).
  std::uint32_t latency;
  // Fewest channels first; defaultLayout is the one a new instance has.
  std::span<const ChannelLayout> layouts;
  std::uint32_t defaultLayout;

  Processing processing;
  // The VST 2.4 module's file name without its extension (.so, .dll).
  const char* vst2ModuleName;
  std::uint32_t (*latencyOfRate)(double sampleRate) noexcept;  // null: latency

  std::uint32_t latencyAt(double sampleRate) const noexcept {
    return latencyOfRate != nullptr ? latencyOfRate(sampleRate) : latency;
  }

  const ChannelLayout& layoutAt(std::uint32_t index) const noexcept { return layouts[index]; }
  const ChannelLayout& defaultChannelLayout() const noexcept { return layouts[defaultLayout]; }
  // Null when no layout has that many channels.
  const ChannelLayout* layoutOfChannels(std::uint32_t channels) const noexcept;
  std::uint32_t maxChannels() const noexcept { return defaultChannelLayout().channels; }
  const ParameterInfo& gain() const noexcept { return parameters[0]; }
  // Null when the plug-in has no parameter of that kind.
  const ParameterInfo* parameterOfKind(ParameterKind kind) const noexcept;
  // The index into parameters of the one with that VST 2.4 index (also the
  // VST 3 ParamID) or CLAP id; -1 for none.
  std::int32_t indexOfVst2(std::uint32_t vst2Index) const noexcept;
  std::int32_t indexOfId(std::uint32_t id) const noexcept;
};

// Qorv, the volume maximizer.
const Description& qorvDescription() noexcept;
// Qorv Lookahead: Qorv over a stream, with a true-peak ceiling.
const Description& lookaheadDescription() noexcept;

}  // namespace qorv
