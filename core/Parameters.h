// The parameters' rules beyond Gain's whole decibels: Qorv Lookahead's
// Ceiling as a setting, its normalised value, its text and the linear
// amplitude the engine limits to; and, for any parameter of a description,
// the normalised value as text and back, so that a format asks the same
// question whichever plug-in it serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Description.h"

namespace qorv {

// Ceiling settings: 0 … 60 are −6.0 … 0.0 dBTP in steps of 0.1 dB, 61 is
// Off. Off sits at the top because it is the loosest ceiling: the knob lets
// more through the further it turns, and a host's automation lane reads the
// same way. The normalised value is setting / 61, as VST 3 and CLAP count a
// stepped parameter's 62 values.
constexpr std::int32_t kCeilingSteps = 61;
constexpr std::int32_t kCeilingOff = kCeilingSteps;
constexpr std::int32_t kCeilingDefault = 50;  // −1.0 dBTP

constexpr bool isCeilingSetting(std::int32_t setting) noexcept {
  return setting >= 0 && setting <= kCeilingOff;
}
// The ceiling in tenths of a decibel (−60 … 0) for settings 0 … 60.
constexpr std::int32_t ceilingTenthsOf(std::int32_t setting) noexcept { return setting - 60; }
constexpr float ceilingOfSetting(std::int32_t setting) noexcept {
  return static_cast<float>(setting) / static_cast<float>(kCeilingSteps);
}
// The nearest setting, by the same widened rounding gainDbOf uses; values
// outside 0.0 … 1.0 are clamped and NaN gives the default.
std::int32_t ceilingSettingOf(double normalised) noexcept;
// What a Ceiling value is stored as: clamped to 0.0 … 1.0, NaN the default,
// so that every bank the instance holds saves and loads back.
float ceilingValueOf(double normalised) noexcept;
// The largest true peak as a linear amplitude, 10^(dB/20) rounded to the
// nearest float (exact on every platform: a table); 0 for Off, as the
// ceiling stage takes it.
float ceilingLinearOf(std::int32_t setting) noexcept;

// "-1.0" (VST 2.4's display beside its "dBTP" label), with withUnit
// "-1.0 dBTP"; Off is "Off" either way. Cut to fit size bytes with the
// terminator; nothing is written when size is 0.
void formatCeilingText(std::int32_t setting, char* text, std::size_t size, bool withUnit) noexcept;
// What users type: "off" in any case, or a decimal number ("-1", "-1.0",
// "-1,5", "0") optionally followed by "dB" or "dBTP" in any case, spaces
// anywhere between. Rounded to the nearest tenth (halves up) and clamped to
// −6.0 … 0.0. Anything else gives nothing. Independent of the locale.
std::optional<std::int32_t> parseCeilingText(const char* text) noexcept;

// ---- Any parameter of a description, on the normalised scale ----

// The step the normalised value selects: whole decibels for Gain, the
// setting for Ceiling.
std::int32_t stepOf(const ParameterInfo& info, double normalised) noexcept;
// The normalised value of a step (clamped to the parameter's range).
double normalisedOfStep(const ParameterInfo& info, std::int32_t step) noexcept;
// The value as text: withUnit false gives VST 2.4's display ("12", "-1.0",
// "Off") beside its label (info.unit); true gives "12 dB", "-1.0 dBTP",
// "Off" for hosts that show one string.
void formatParameterText(const ParameterInfo& info, double normalised, char* text, std::size_t size,
                         bool withUnit) noexcept;
// The normalised value of a step a user typed, or nothing.
std::optional<double> parseParameterText(const ParameterInfo& info, const char* text) noexcept;

}  // namespace qorv
