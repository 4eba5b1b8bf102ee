// Scans over input samples that stop at the first hit: the segment ends, the
// peaks and the threshold crossings of the sub-peak searches. Magnitude
// comparisons are strict, and a NaN is neither above nor below any level.
// Inline: the searches call them many times on short ranges.
#pragma once

#include <cmath>
#include <cstdint>

#include "Simd.h"

namespace qorv::engine::scan {

enum class Test { Above, Below };

// Whether |v| is above (below) level.
template <Test test>
inline bool passes(float v, float level) noexcept {
  return test == Test::Above ? std::fabs(v) > level : std::fabs(v) < level;
}

#if QORV_SSE2
namespace detail {
template <Test test>
inline int passes4(__m128 v, __m128 level) noexcept {
  const __m128 m = simd::magnitude(v);
  return _mm_movemask_ps(test == Test::Above ? _mm_cmpgt_ps(m, level) : _mm_cmplt_ps(m, level));
}
}  // namespace detail
#endif

// The first index in from .. to - 1 whose magnitude passes the test against
// level, or to when there is none.
template <Test test>
inline std::int32_t first(const float* x, std::int32_t from, std::int32_t to,
                          float level) noexcept {
#if QORV_SSE2
  if (to - from >= 4) {
    const __m128 L = _mm_set1_ps(level);
    return simd::firstHit(
        from, to, [&](std::int32_t at) { return detail::passes4<test>(_mm_loadu_ps(x + at), L); });
  }
#endif
  for (std::int32_t j = from; j < to; ++j)
    if (passes<test>(x[j], level)) return j;
  return to;
}

// The last such index, or from - 1 when there is none.
template <Test test>
inline std::int32_t last(const float* x, std::int32_t from, std::int32_t to, float level) noexcept {
#if QORV_SSE2
  if (to - from >= 4) {
    const __m128 L = _mm_set1_ps(level);
    return simd::lastHit(
        from, to, [&](std::int32_t at) { return detail::passes4<test>(_mm_loadu_ps(x + at), L); });
  }
#endif
  for (std::int32_t j = to; j > from; --j)
    if (passes<test>(x[j - 1], level)) return j - 1;
  return from - 1;
}

inline std::int32_t firstAbove(const float* x, std::int32_t from, std::int32_t to,
                               float level) noexcept {
  return first<Test::Above>(x, from, to, level);
}
inline std::int32_t firstBelow(const float* x, std::int32_t from, std::int32_t to,
                               float level) noexcept {
  return first<Test::Below>(x, from, to, level);
}
inline std::int32_t lastBelow(const float* x, std::int32_t from, std::int32_t to,
                              float level) noexcept {
  return last<Test::Below>(x, from, to, level);
}

// A segment's end (the sign run's end) and its peak: the first index of the
// largest magnitude in start .. end, the next segment's first sample
// included (but nothing at or beyond n), or -1 when none is above 0.
struct Extent {
  std::int32_t end;
  std::int32_t peak;
};

namespace detail {
Extent segmentExtentLong(const float* x, std::int32_t start, std::int32_t n) noexcept;
}  // namespace detail

// The last index b in from + 1 .. to - 1 whose sign differs from that of
// b - 1, or from when there is none.
inline std::int32_t lastSignChange(const float* x, std::int32_t from, std::int32_t to) noexcept {
  std::int32_t b = to - 1;  // the highest candidate
#if QORV_SSE2
  const __m128 zero = _mm_setzero_ps();
  // Lanes b - 3 .. b against their predecessors b - 4 .. b - 1.
  for (; b - 4 >= from; b -= 4) {
    const int now = _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(x + b - 3), zero));
    const int before = _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(x + b - 4), zero));
    if (const int m = now ^ before) return b - 3 + simd::highest(m);
  }
#endif
  for (; b > from; --b)
    if ((x[b] >= 0.0f) != (x[b - 1] >= 0.0f)) return b;
  return from;
}

// The sign run from index 0 of x[0 .. n - 1] (n >= 1): its end and the
// largest magnitude in it, NaNs passed over (0.0 when none is above 0).
struct Run {
  std::int32_t end;
  float largest;
};
Run firstRun(const float* x, std::int32_t n) noexcept;

// The largest magnitude in from .. to - 1, NaNs passed over; 0.0 when empty.
float largestMagnitude(const float* x, std::int32_t from, std::int32_t to) noexcept;

// Runs of one or two samples (as in noise) are settled here.
inline Extent segmentExtent(const float* x, std::int32_t start, std::int32_t n) noexcept {
  const bool nonNegative = x[start] >= 0.0f;
  std::int32_t end = start + 1;
  if (end < n && (x[end] >= 0.0f) == nonNegative) {
    ++end;
    if (end < n && (x[end] >= 0.0f) == nonNegative) return detail::segmentExtentLong(x, start, n);
  }
  const std::int32_t last = end < n ? end : n - 1;
  float largest = 0.0f;
  std::int32_t peak = -1;
  for (std::int32_t j = start; j <= last; ++j)
    if (std::fabs(x[j]) > largest) {
      largest = std::fabs(x[j]);
      peak = j;
    }
  return {end, peak};
}

}  // namespace qorv::engine::scan
