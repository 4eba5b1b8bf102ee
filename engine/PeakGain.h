// The gain of a segment or region from its clipped peak value: TargetGain,
// or the smaller gain that brings the peak to full scale.
#pragma once

#include <cmath>

namespace qorv {

inline float peakGain(float peak, float TargetGain) noexcept {
  const float product =
      static_cast<float>(static_cast<double>(peak) * static_cast<double>(TargetGain));
  if (std::fabs(product) < 1.0f) return TargetGain;
  return static_cast<float>(std::fabs(1.0 / static_cast<double>(peak)));
}

}  // namespace qorv
