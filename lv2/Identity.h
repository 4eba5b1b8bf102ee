// What an LV2 host knows the plug-ins of qorv.lv2 by: each one's core
// description (name, vendor, URIs, parameters, latency, layouts) and what
// LV2 adds to it (port indices, the Turtle's file names, factory presets).
// The plug-in and the Turtle generator both read them, so the bundle's
// description cannot drift from the code. Every URI, port index and symbol is
// permanent: hosts store sessions by them.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "Description.h"
#include "Parameters.h"
#include "Processor.h"

namespace qorv::lv2 {

constexpr char kVendorUri[] = "urn:tellvane";
// Both plug-ins belong to Qorv's project (Ardour's "creator" is its
// maintainer).
constexpr char kProjectUri[] = "urn:tellvane:qorv:project";
constexpr char kPluginClass[] = "lv2:LimiterPlugin";
// The version of this LV2 description (even minor: a release).
constexpr int kMinorVersion = 0;
constexpr int kMicroVersion = 1;

// The library files inside qorv.lv2/.
constexpr char kDspBinary[] = "qorv_dsp.so";
constexpr char kUiBinary[] = "qorv_ui.so";

// A factory preset: a step of each parameter in the description's order
// (whole decibels for Gain, the setting for Ceiling).
struct Preset {
  std::array<std::int32_t, 2> steps;
  const char* slug;  // the URI's last part, permanent
  const char* label;
};

// Qorv's presets are loudness steps of Gain, not its programs.
constexpr std::array<Preset, 7> kQorvPresets{{
    {{0}, "0db", "Off (0 dB)"},
    {{3}, "3db", "Gentle (+3 dB)"},
    {{6}, "6db", "Moderate (+6 dB)"},
    {{9}, "9db", "Firm (+9 dB)"},
    {{12}, "12db", "Loud (+12 dB)"},
    {{18}, "18db", "Very loud (+18 dB)"},
    {{24}, "24db", "Maximum (+24 dB)"},
}};
// Qorv Lookahead's one preset is its Init program (the defaults); a host
// reaches the rest of the bank through the saved state.
constexpr std::array<Preset, 1> kLookaheadPresets{{
    {{0, kCeilingDefault}, "init", "Init"},
}};

// One plug-in of the bundle, by lv2_descriptor's index.
struct Bundled {
  const Description& (*description)() noexcept;
  const char* ttl;         // its description's file
  const char* presetsTtl;  // its presets' file
  // LV2's comment: Qorv's is the sentence its bundle has always carried; a
  // null one is the description's line.
  const char* comment;
  // Whether the saved state holds the core's bank (state interface). Qorv's
  // is its Gain port alone, as hosts have saved it from the start.
  bool savesBank;
  std::span<const Preset> presets;
  // Its UI where the description names none: the LV2 UI library has the
  // Lookahead's editor before the other formats show it.
  const char* ownUiUri = nullptr;
};

constexpr char kLookaheadUiUri[] = "urn:tellvane:qorv:lookahead#ui";

constexpr Bundled kBundled[] = {
    {qorvDescription, "qorv.ttl", "presets.ttl",
     "A volume maximizer for 5.1 surround: each channel is raised by a chosen 0 to 24 dB while it "
     "stays within full scale.",
     false, kQorvPresets},
    {lookaheadDescription, "qorv-lookahead.ttl", "qorv-lookahead-presets.ttl", nullptr, true,
     kLookaheadPresets, kLookaheadUiUri},
};
constexpr std::uint32_t kNumBundled = std::size(kBundled);

// A plug-in's UI URI, null for none. The UI library's descriptors are the
// bundled plug-ins' in kBundled's order.
inline const char* uiUriOf(const Bundled& b) {
  const char* own = b.description().lv2UiUri;
  return own != nullptr ? own : b.ownUiUri;
}

// The most parameters a bundled plug-in has.
constexpr std::size_t kMaxParameters = 2;

constexpr std::uint32_t kNoPort = std::numeric_limits<std::uint32_t>::max();

// Hosts map ports by index: the inputs, then the outputs, each in the
// default layout's channel order (L R C LFE Ls Rs); then the parameters in
// the description's order; then, where the plug-in has latency, the
// latency output; then, for the Lookahead, its meters as control outputs:
// each channel's gain reduction in dB (≤ 0), then each channel's output true
// peak in dBTP, both held at the largest of the last kMeterHoldMs of runs so
// that a UI that looks 30 times a second misses no peak.
struct Ports {
  explicit Ports(const Description& d) noexcept
      : channels(d.maxChannels()),
        firstOutput(channels),
        firstParameter(2 * channels),
        parameters(static_cast<std::uint32_t>(d.parameters.size())),
        latency(d.latencyOfRate != nullptr || d.latency != 0 ? firstParameter + parameters
                                                             : kNoPort),
        firstReduction(d.processing == Processing::Lookahead
                           ? firstParameter + parameters + (latency != kNoPort ? 1 : 0)
                           : kNoPort),
        firstPeak(firstReduction != kNoPort ? firstReduction + channels : kNoPort),
        count(firstParameter + parameters + (latency != kNoPort ? 1 : 0) +
              (firstReduction != kNoPort ? 2 * channels : 0)) {}

  std::uint32_t channels;
  std::uint32_t firstInput = 0;
  std::uint32_t firstOutput;
  std::uint32_t firstParameter;
  std::uint32_t parameters;
  std::uint32_t latency;         // kNoPort for none
  std::uint32_t firstReduction;  // kNoPort for none
  std::uint32_t firstPeak;       // kNoPort for none
  std::uint32_t count;
};

constexpr double kMeterHoldMs = 50.0;
// What the true-peak port says of silence: the port's lower bound.
constexpr float kPeakFloorDb = -70.0f;
constexpr float kReductionFloorDb = -60.0f;

// The Gain port's value is Gain in decibels; a new instance has the
// description's default (0 dB, as a new VST 2.4 instance has).

// The whole decibels a Gain port value acts as: the VST 2.4 parameter's
// rule (plus 0.5, truncated toward zero) applied to the decibels
// themselves, not clamped. So 12.4 acts as 12, 12.5 as 13, -1 as 0, -2 as
// -1, 36 as 36; NaN as 0, and values no 32-bit integer holds saturate.
constexpr std::int32_t wholeDbOfPortValue(float db) noexcept {
  const double x = static_cast<double>(db) + 0.5;
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

// A Gain on the core's normalised scale that gainDbOf turns back into db:
// in the middle of db's interval, so float rounding cannot move it. (Below
// zero the truncation toward zero shifts the interval by one.) Whole values
// from 0 up give exactly gainOfDb(db), the VST 2.4 plug-in's value.
constexpr float gainOfWholeDb(std::int32_t db) noexcept {
  return db >= 0 ? gainOfDb(db) : (static_cast<float>(db) - 1.0f) / 24.0f;
}

constexpr float gainOfPortValue(float db) noexcept { return gainOfWholeDb(wholeDbOfPortValue(db)); }

// The Ceiling port's value is the ceiling in dBTP, −6.0 … 0.0 by tenths,
// and Off one tenth above 0.0 (+0.1, a scale point labelled "Off"): the
// core's settings in their order, so a host's slider and automation lane
// read as the VST 3 and CLAP knob does, loosest at the top. A value goes to
// the nearest tenth (+0.05 and above is Off, below −6.0 is −6.0); NaN is
// the default.
constexpr std::int32_t ceilingSettingOfPortValue(float dbtp) noexcept {
  const double x = static_cast<double>(dbtp) * 10.0 + 60.5;
  if (!(x == x)) return kCeilingDefault;
  if (x <= 0.0) return 0;
  if (x >= static_cast<double>(kCeilingOff)) return kCeilingOff;
  return static_cast<std::int32_t>(x);
}
// The port value of a setting in tenths of a decibel (Off: +1).
constexpr std::int32_t ceilingTenthsOfSetting(std::int32_t setting) noexcept {
  return setting - 60;
}

}  // namespace qorv::lv2
