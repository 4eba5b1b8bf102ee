// Gain as plain whole decibels and as text, for formats whose hosts hand the
// value over in decibels (0 … 24) and let the user type it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qorv {

// The whole-decibel step a host's plain value selects: truncated toward zero
// as hosts treat stepped values, after a tolerance of 1e-6 so that 11.9999999
// (a normalised value scaled back) still means 12, and clamped to
// 0 … kMaxGainDb. NaN selects nothing.
std::optional<std::int32_t> gainDbOfPlain(double value) noexcept;

// "12 dB": the whole-decibel text the editor's read-out shows. Cut to fit
// size bytes with the terminator; nothing is written when size is 0.
void formatGainText(std::int32_t db, char* text, std::size_t size) noexcept;

// What users type: a decimal number ("12", "+3", "12.5", "12,5"), optionally
// followed by "dB" in any case, with spaces anywhere between. Rounded to the
// nearest whole decibel (halves up) and clamped to 0 … kMaxGainDb. Anything
// else, including an empty text, gives nothing. Independent of the locale.
std::optional<std::int32_t> parseGainText(const char* text) noexcept;

}  // namespace qorv
