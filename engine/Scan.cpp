#include "Scan.h"

#include <cmath>

namespace qorv::engine::scan {

#if QORV_SSE2
using simd::lowest;
using simd::magnitude;
#endif

Extent detail::segmentExtentLong(const float* x, std::int32_t start, std::int32_t n) noexcept {
  const bool nonNegative = x[start] >= 0.0f;
  float largest = 0.0f;
  std::int32_t peak = -1;
  std::int32_t k = start;
#if QORV_SSE2
  if (k + 4 <= n) {
    // Per lane the largest magnitude and the first index that had it; the
    // earliest of the lanes holding the overall largest is the peak.
    const int flip = nonNegative ? 0xf : 0x0;
    const __m128 zero = _mm_setzero_ps();
    __m128 best = zero;
    __m128i at = _mm_set1_epi32(-1), index = _mm_setr_epi32(k, k + 1, k + 2, k + 3);
    std::int32_t end = -1;
    for (; k + 4 <= n; k += 4) {
      const __m128 v = _mm_loadu_ps(x + k);
      int changed = _mm_movemask_ps(_mm_cmpge_ps(v, zero)) ^ flip;
      __m128 a = magnitude(v);
      if (changed != 0) {
        // The run ends in this vector; lanes up to the first of the next
        // run take part in the peak.
        const int lane = lowest(changed);
        end = k + lane;
        const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
        const __m128 keep = _mm_castsi128_ps(_mm_cmplt_epi32(lanes, _mm_set1_epi32(lane + 1)));
        a = _mm_and_ps(a, keep);
      }
      const __m128 larger = _mm_cmpgt_ps(a, best);  // a NaN is never larger
      best = _mm_max_ps(a, best);                   // ... and yields best here
      at = _mm_or_si128(_mm_and_si128(_mm_castps_si128(larger), index),
                        _mm_andnot_si128(_mm_castps_si128(larger), at));
      index = _mm_add_epi32(index, _mm_set1_epi32(4));
      if (end >= 0) break;
    }
    // The overall largest in every lane, then the earliest index among the
    // lanes that hold it (lanes that took nothing hold -1).
    __m128 top = _mm_max_ps(best, _mm_shuffle_ps(best, best, 0x4e));
    top = _mm_max_ps(top, _mm_shuffle_ps(top, top, 0xb1));
    const __m128i holds = _mm_and_si128(_mm_castps_si128(_mm_cmpeq_ps(best, top)),
                                        _mm_cmpgt_epi32(at, _mm_set1_epi32(-1)));
    const __m128i none = _mm_set1_epi32(0x7fffffff);
    __m128i first = _mm_or_si128(_mm_and_si128(holds, at), _mm_andnot_si128(holds, none));
    auto earlier = [](__m128i a, __m128i b) {
      const __m128i less = _mm_cmplt_epi32(b, a);
      return _mm_or_si128(_mm_and_si128(less, b), _mm_andnot_si128(less, a));
    };
    first = earlier(first, _mm_shuffle_epi32(first, 0x4e));
    first = earlier(first, _mm_shuffle_epi32(first, 0xb1));
    largest = _mm_cvtss_f32(top);
    peak = largest > 0.0f ? _mm_cvtsi128_si32(first) : -1;
    if (end >= 0) return {end, peak};
  }
#endif
  std::int32_t end = n;
  for (; k < n; ++k) {
    if (std::fabs(x[k]) > largest) {
      largest = std::fabs(x[k]);
      peak = k;
    }
    if (k > start && (x[k] >= 0.0f) != nonNegative) {
      end = k;
      break;
    }
  }
  return {end, peak};
}

Run firstRun(const float* x, std::int32_t n) noexcept {
  const bool nonNegative = x[0] >= 0.0f;
  std::int32_t k = 0;
  float largest = 0.0f;
#if QORV_SSE2
  // One pass for what the head needs: where the run ends and its peak.
  const int flip = nonNegative ? 0xf : 0x0;
  const __m128 zero = _mm_setzero_ps();
  __m128 M = zero;
  std::int32_t end = -1;
  for (; k + 4 <= n; k += 4) {
    const __m128 v = _mm_loadu_ps(x + k);
    __m128 a = magnitude(v);
    if (const int changed = _mm_movemask_ps(_mm_cmpge_ps(v, zero)) ^ flip) {
      const int lane = lowest(changed);  // lanes before it belong to the run
      end = k + lane;
      const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
      a = _mm_and_ps(a, _mm_castsi128_ps(_mm_cmplt_epi32(lanes, _mm_set1_epi32(lane))));
    }
    M = _mm_max_ps(a, M);  // maxps yields M for a NaN lane
    if (end >= 0) break;
  }
  M = _mm_max_ps(M, _mm_movehl_ps(M, M));
  M = _mm_max_ss(M, _mm_shuffle_ps(M, M, 1));
  largest = _mm_cvtss_f32(M);
  if (end >= 0) return {end, largest};
#endif
  for (; k < n; ++k) {
    if ((x[k] >= 0.0f) != nonNegative) return {k, largest};
    if (std::fabs(x[k]) > largest) largest = std::fabs(x[k]);
  }
  return {n, largest};
}

float largestMagnitude(const float* x, std::int32_t from, std::int32_t to) noexcept {
  float largest = 0.0f;
  std::int32_t j = from;
#if QORV_SSE2
  if (to - from >= 8) {
    // maxps yields its second operand when the first is a NaN.
    __m128 M = _mm_setzero_ps();
    simd::eachFour(from, to,
                   [&](std::int32_t at) { M = _mm_max_ps(magnitude(_mm_loadu_ps(x + at)), M); });
    M = _mm_max_ps(M, _mm_movehl_ps(M, M));
    M = _mm_max_ss(M, _mm_shuffle_ps(M, M, 1));
    return _mm_cvtss_f32(M);
  }
#endif
  for (; j < to; ++j)
    if (std::fabs(x[j]) > largest) largest = std::fabs(x[j]);
  return largest;
}

}  // namespace qorv::engine::scan
