// Shortcuts that give the same bits as the level helpers' literal steps, for
// the arguments the engine passes them. Each one says why it is exact.
//
// The rule used throughout: for two floats a and b, rounding the double
// result of a + b, a - b, a * b or a / b to float gives the float result of
// the same operation, because a double holds more than twice a float's
// precision plus two bits. So a double step between two floats that is
// rounded straight to float may be done in float.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "Levels.h"

namespace qorv::engine::exact {

// clip(x, -1, 1). Between the bounds |x + 1| is x + 1 rounded, a multiple
// of 2^-24 in (0, 2], so the double sum a + (-1) + 1 is a again and the third
// step rounds to a; |x - 1| is 1 - x rounded; the other steps are single
// float operations. At and beyond the bounds the same difference is at
// least 2 in magnitude (infinite far out), so limiting it to -1 .. 1 gives
// the bound; a NaN passes both limits.
inline float clipUnit(float x) noexcept {
  float r = ((x + 1.0f) - (1.0f - x)) * 0.5f;
  r = 1.0f < r ? 1.0f : r;
  return r < -1.0f ? -1.0f : r;
}

// clip(t, 0, 1): |t| is t and |t - 1| is 1 - t rounded for t in (0, 1), and
// the double sum t + 0 + 1 rounds as the float sum: the same difference as
// in clipUnit, here limited to 0 .. 1. From 1 on (infinity included) the
// difference is at least 2 and the limit gives 1; 0 gives 0.
inline float clipPosition(float t) noexcept {
  float r = ((t + 1.0f) - (1.0f - t)) * 0.5f;
  r = 1.0f < r ? 1.0f : r;
  return r < 0.0f ? 0.0f : r;
}

// Integers up to 2^24 are floats, so their double quotient rounds as the
// float quotient.
constexpr std::int64_t kExactInFloat = std::int64_t{1} << 24;

// A ramp position num / den, in double and rounded to float.
inline float position(std::int64_t num, std::int64_t den) noexcept {
  return static_cast<float>(static_cast<double>(num) / static_cast<double>(den));
}

// Gains for which the zero-slope curve can be shortened: both end values
// normal, positive and finite, so the curve between them is positive too.
inline bool plainGains(float p0, float p1) noexcept {
  constexpr float kMin = std::numeric_limits<float>::min();
  constexpr float kMax = std::numeric_limits<float>::max();
  return p0 >= kMin && p1 >= kMin && p0 <= kMax && p1 <= kMax;
}

// hermite(t, p0, 0, p1, 0) for t in [0, 1] and plainGains(p0, p1). With
// d = 2t^3 - 3t^2 rounded, h00 is d + 1 rounded and h01 is exactly -d; the
// slope terms are zeros, which change a sum only when it is zero, and with
// positive end values it is not.
inline float ramp(float t, float p0, float p1) noexcept {
  const double T = static_cast<double>(t);
  const double t2 = T * T;
  const double t3 = t2 * T;
  const double d = 2.0 * t3 - 3.0 * t2;
  const double h00 = d + 1.0;
  return static_cast<float>(h00 * static_cast<double>(p0) - d * static_cast<double>(p1));
}

}  // namespace qorv::engine::exact
