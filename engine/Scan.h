// Scans over input samples that stop at the first hit: the segment ends, the
// peaks and the threshold crossings of the sub-peak searches. Magnitude
// comparisons are strict, and a NaN is neither above nor below any level.
// Inline: the searches call them many times on short ranges.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorv::scan {

namespace detail {

#if defined(__SSE2__)
inline __m128 magnitude(__m128 v) noexcept {
  return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}
#endif

// Index of the lowest (highest) set bit of a four-lane comparison mask.
inline int lowest(int mask) noexcept { return __builtin_ctz(static_cast<unsigned>(mask)); }
inline int highest(int mask) noexcept { return 31 - __builtin_clz(static_cast<unsigned>(mask)); }

enum class Test { Above, Below };

template <Test test>
inline bool hit(float v, float level) noexcept {
  return test == Test::Above ? std::fabs(v) > level : std::fabs(v) < level;
}

#if defined(__SSE2__)
template <Test test>
inline int hits(__m128 v, __m128 level) noexcept {
  const __m128 m = magnitude(v);
  return _mm_movemask_ps(test == Test::Above ? _mm_cmpgt_ps(m, level) : _mm_cmplt_ps(m, level));
}
#endif

template <Test test>
inline std::int32_t first(const float* x, std::int32_t from, std::int32_t to,
                          float level) noexcept {
  std::int32_t j = from;
#if defined(__SSE2__)
  if (to - from >= 4) {
    const __m128 L = _mm_set1_ps(level);
    for (; j + 4 <= to; j += 4)
      if (const int m = hits<test>(_mm_loadu_ps(x + j), L)) return j + lowest(m);
    // The last four as one vector: the lanes seen already hold no hit.
    if (j < to)
      if (const int m = hits<test>(_mm_loadu_ps(x + to - 4), L)) return to - 4 + lowest(m);
    return to;
  }
#endif
  for (; j < to; ++j)
    if (hit<test>(x[j], level)) return j;
  return to;
}

template <Test test>
inline std::int32_t last(const float* x, std::int32_t from, std::int32_t to, float level) noexcept {
  std::int32_t j = to;
#if defined(__SSE2__)
  if (to - from >= 4) {
    const __m128 L = _mm_set1_ps(level);
    for (; j - 4 >= from; j -= 4)
      if (const int m = hits<test>(_mm_loadu_ps(x + j - 4), L)) return j - 4 + highest(m);
    // The first four as one vector: the lanes seen already hold no hit.
    if (j > from)
      if (const int m = hits<test>(_mm_loadu_ps(x + from), L)) return from + highest(m);
    return from - 1;
  }
#endif
  for (; j > from; --j)
    if (hit<test>(x[j - 1], level)) return j - 1;
  return from - 1;
}

}  // namespace detail

// The first index in from .. to - 1 whose magnitude is above (below) level,
// or to when there is none.
inline std::int32_t firstAbove(const float* x, std::int32_t from, std::int32_t to,
                               float level) noexcept {
  return detail::first<detail::Test::Above>(x, from, to, level);
}
inline std::int32_t firstBelow(const float* x, std::int32_t from, std::int32_t to,
                               float level) noexcept {
  return detail::first<detail::Test::Below>(x, from, to, level);
}

// The last index in from .. to - 1 whose magnitude is below level, or
// from - 1 when there is none.
inline std::int32_t lastBelow(const float* x, std::int32_t from, std::int32_t to,
                              float level) noexcept {
  return detail::last<detail::Test::Below>(x, from, to, level);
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
std::int32_t firstLargestLong(const float* x, std::int32_t from, std::int32_t to) noexcept;
}  // namespace detail

// The last index b in from + 1 .. to - 1 whose sign differs from that of
// b - 1, or from when there is none.
inline std::int32_t lastSignChange(const float* x, std::int32_t from, std::int32_t to) noexcept {
  std::int32_t b = to - 1;  // the highest candidate
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps();
  // Lanes b - 3 .. b against their predecessors b - 4 .. b - 1.
  for (; b - 4 >= from; b -= 4) {
    const int now = _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(x + b - 3), zero));
    const int before = _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(x + b - 4), zero));
    if (const int m = now ^ before) return b - 3 + detail::highest(m);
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

// The first index in from .. to - 1 of the largest magnitude, or -1 when no
// magnitude there is above 0.
inline std::int32_t firstLargest(const float* x, std::int32_t from, std::int32_t to) noexcept {
  if (to - from >= 8) return detail::firstLargestLong(x, from, to);
  float largest = 0.0f;
  std::int32_t at = -1;
  for (std::int32_t j = from; j < to; ++j)
    if (std::fabs(x[j]) > largest) {
      largest = std::fabs(x[j]);
      at = j;
    }
  return at;
}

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

}  // namespace qorv::scan
