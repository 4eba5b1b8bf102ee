// The gain of a segment or region from its clipped peak value: TargetGain,
// or the smaller gain that brings the peak to full scale.
#pragma once

#include <cmath>

namespace qorv::engine {

// The product and the quotient are double steps between two floats rounded
// straight to float, which the float operations give exactly.
inline float peakGain(float peak, float TargetGain) noexcept {
  if (std::fabs(peak * TargetGain) < 1.0f) return TargetGain;
  return 1.0f / std::fabs(peak);
}

}  // namespace qorv::engine
