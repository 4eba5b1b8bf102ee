#include "Scan.h"

#include <cmath>

namespace qorv::scan {

using detail::lowest;
using detail::magnitude;

std::int32_t signRunEnd(const float* x, std::int32_t start, std::int32_t end) noexcept {
  const bool nonNegative = x[start] >= 0.0f;
  std::int32_t k = start + 1;
#if defined(__SSE2__)
  // Bits of the samples whose sign differs from the run's.
  const int flip = nonNegative ? 0xf : 0x0;
  const __m128 zero = _mm_setzero_ps();
  for (; k + 4 <= end; k += 4) {
    const int m = _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(x + k), zero)) ^ flip;
    if (m != 0) return k + lowest(m);
  }
#endif
  for (; k < end; ++k)
    if ((x[k] >= 0.0f) != nonNegative) return k;
  return end;
}

float largestMagnitude(const float* x, std::int32_t from, std::int32_t to) noexcept {
  float largest = 0.0f;
  std::int32_t j = from;
#if defined(__SSE2__)
  if (to - from >= 8) {
    // maxps yields its second operand when the first is a NaN.
    __m128 M = _mm_setzero_ps();
    for (; j + 4 <= to; j += 4) M = _mm_max_ps(magnitude(_mm_loadu_ps(x + j)), M);
    M = _mm_max_ps(M, _mm_movehl_ps(M, M));
    M = _mm_max_ss(M, _mm_shuffle_ps(M, M, 1));
    largest = _mm_cvtss_f32(M);
  }
#endif
  for (; j < to; ++j)
    if (std::fabs(x[j]) > largest) largest = std::fabs(x[j]);
  return largest;
}

std::int32_t firstLargest(const float* x, std::int32_t from, std::int32_t to) noexcept {
  if (to - from < 8) {
    float largest = 0.0f;
    std::int32_t at = -1;
    for (std::int32_t j = from; j < to; ++j)
      if (std::fabs(x[j]) > largest) {
        largest = std::fabs(x[j]);
        at = j;
      }
    return at;
  }
  const float largest = largestMagnitude(x, from, to);
  if (!(largest > 0.0f)) return -1;
  // The first sample of that magnitude is the one a scan taking strictly
  // larger values would keep.
  std::int32_t j = from;
#if defined(__SSE2__)
  const __m128 L = _mm_set1_ps(largest);
  for (; j + 4 <= to; j += 4) {
    const int m = _mm_movemask_ps(_mm_cmpeq_ps(magnitude(_mm_loadu_ps(x + j)), L));
    if (m != 0) return j + lowest(m);
  }
#endif
  for (; j < to; ++j)
    if (std::fabs(x[j]) == largest) return j;
  return -1;
}

}  // namespace qorv::scan
