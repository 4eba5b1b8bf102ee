// What an LV2 host knows Qorv by: its URIs, its ports and its factory presets.
// The plug-in and the Turtle generator both read them, so the bundle's
// description cannot drift from the code. Every URI, port index and symbol is
// permanent: hosts store sessions by them.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "Processor.h"

namespace qorv::lv2 {

constexpr char kPluginUri[] = "urn:tellvane:qorv";
constexpr char kUiUri[] = "urn:tellvane:qorv:ui";
constexpr char kInputGroupUri[] = "urn:tellvane:qorv:in";
constexpr char kOutputGroupUri[] = "urn:tellvane:qorv:out";
constexpr char kPresetUriPrefix[] = "urn:tellvane:qorv:preset:";

constexpr char kName[] = "Qorv";
constexpr char kVendor[] = "Tellvane";
// The version of this LV2 description (even minor: a release).
constexpr int kMinorVersion = 0;
constexpr int kMicroVersion = 1;

// The library files inside qorv.lv2/.
constexpr char kDspBinary[] = "qorv_dsp.so";
constexpr char kUiBinary[] = "qorv_ui.so";

// Hosts map audio ports by index: the inputs, then the outputs, each in the
// VST 2.4 plug-in's channel order L R C LFE Ls Rs; then Gain.
constexpr std::uint32_t kFirstInput = 0;
constexpr std::uint32_t kFirstOutput = kMaxChannels;
constexpr std::uint32_t kGainPort = 2 * kMaxChannels;
constexpr std::uint32_t kNumPorts = kGainPort + 1;

struct Channel {
  const char* symbol;       // port symbol suffix: in_l, out_l, …
  const char* label;        // what a host shows
  const char* designation;  // the port-group vocabulary's channel
};
constexpr std::array<Channel, kMaxChannels> kChannels{{
    {"l", "Left", "left"},
    {"r", "Right", "right"},
    {"c", "Center", "center"},
    {"lfe", "LFE", "lowFrequencyEffects"},
    {"ls", "Left Surround", "rearLeft"},
    {"rs", "Right Surround", "rearRight"},
}};

constexpr char kGainSymbol[] = "gain";
constexpr char kGainLabel[] = "Gain";
// The port value is Gain in decibels; a new instance has 0 dB, as a new VST
// 2.4 instance has.
constexpr std::int32_t kDefaultGainDb = 0;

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

struct Preset {
  std::int32_t gainDb;
  const char* slug;  // the URI's last part, permanent
  const char* label;
};
constexpr std::array<Preset, 7> kPresets{{
    {0, "0db", "Off (0 dB)"},
    {3, "3db", "Gentle (+3 dB)"},
    {6, "6db", "Moderate (+6 dB)"},
    {9, "9db", "Firm (+9 dB)"},
    {12, "12db", "Loud (+12 dB)"},
    {18, "18db", "Very loud (+18 dB)"},
    {24, "24db", "Maximum (+24 dB)"},
}};

}  // namespace qorv::lv2
