/*
 * Converts Gain between plain decibel numbers, display text and whole decibels. Both input paths
 * end in clampDb, so a result always lies between 0 and kMaxGainDb.
 */
#include "GainText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Processor.h"

namespace qorv {

namespace {

constexpr double kStepTolerance = 1e-6;

bool isSpace(char c) { return c == ' ' || c == '\t'; }

const char* skipSpaces(const char* p) {
  while (isSpace(*p)) ++p;
  return p;
}

// Callers must exclude NaN, which would pass through the clamp into an undefined cast.
std::int32_t clampDb(double db) {
  return static_cast<std::int32_t>(std::clamp(db, 0.0, static_cast<double>(kMaxGainDb)));
}

}  // namespace

std::optional<std::int32_t> gainDbOfPlain(double value) noexcept {
  if (std::isnan(value)) return std::nullopt;
  // The tolerance lifts values just under a whole step: 2.9999999 gives 3, while 2.9 gives 2.
  return clampDb(std::trunc(std::clamp(value, -1.0, kMaxGainDb + 1.0) + kStepTolerance));
}

void formatGainText(std::int32_t db, char* text, std::size_t size) noexcept {
  if (text == nullptr || size == 0) return;
  std::snprintf(text, size, "%d dB", static_cast<int>(db));
}

std::optional<std::int32_t> parseGainText(const char* text) noexcept {
  if (text == nullptr) return std::nullopt;
  const char* p = skipSpaces(text);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    p = skipSpaces(p + 1);
  }
  // Digits are gathered into a bounded value: anything past 1000 dB is
  // clamped to the top of the range anyway.
  double value = 0.0;
  int digits = 0;
  // The cap keeps a long run of digits from growing to infinity.
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) value = std::min(value * 10.0 + (*p - '0'), 1e4);
  if (*p == '.' || *p == ',') {
    double scale = 0.1;
    for (++p; *p >= '0' && *p <= '9'; ++p, ++digits, scale *= 0.1) value += (*p - '0') * scale;
  }
  // Refuses a lone sign or point, yet accepts ".5".
  if (digits == 0) return std::nullopt;
  p = skipSpaces(p);
  if ((p[0] == 'd' || p[0] == 'D') && (p[1] == 'b' || p[1] == 'B')) p = skipSpaces(p + 2);
  if (*p != 0) return std::nullopt;
  // Rounds to nearest, unlike gainDbOfPlain: "3,5 dB" gives 4, and "-2" is clamped to 0.
  return clampDb(std::floor((negative ? -value : value) + 0.5));
}

}  // namespace qorv
