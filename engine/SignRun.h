// Sign runs: the segments of the body and the head before the first zero
// crossing are both maximal runs of one sign.
#pragma once

#include <cstdint>

namespace qorv {

// 0.0 and -0.0 are non-negative; a NaN is not.
inline bool isNonNegative(float v) noexcept { return v >= 0.0f; }

// The first index after start whose sign differs from that of x[start], or
// sampleFrames; reads nothing at or beyond sampleFrames.
inline std::int32_t signRunEnd(const float* x, std::int32_t start,
                               std::int32_t sampleFrames) noexcept {
  const bool sign = isNonNegative(x[start]);
  std::int32_t k = start + 1;
  while (k < sampleFrames && isNonNegative(x[k]) == sign) ++k;
  return k;
}

}  // namespace qorv
