// The whole-decibel rule shared by the engine, the host's display text and the
// editor's read-out.
#pragma once

#include <cstdint>
#include <limits>

namespace qorv {

// gain widened to double, times 24, plus 0.5, truncated toward zero. Values
// that no 32-bit integer holds saturate (and NaN gives 0) instead of being
// undefined: a host may send any float.
constexpr std::int32_t gainDbOf(float gain) noexcept {
  const double x = static_cast<double>(gain) * 24.0 + 0.5;
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

}  // namespace qorv
