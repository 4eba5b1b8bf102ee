// The SSE2 code paths and the loop shapes they share. QORV_SSE2 is 1 where
// SSE2 is there (all of x86-64) unless the build asks for the scalar paths
// alone (QORV_SCALAR: the scalar preset, which tests them).
#pragma once

#include <cstdint>

#if defined(__SSE2__) && !defined(QORV_SCALAR)
#define QORV_SSE2 1
#include <emmintrin.h>
#else
#define QORV_SSE2 0
#endif

#if QORV_SSE2
#include <immintrin.h>

namespace qorv::engine::simd {

// Where the processor has AVX2, the widest loops run eight lanes wide, each
// lane the same sum in the same order as on the other paths (no FMA), so the
// bits agree.
inline const bool kAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

inline __m128 magnitude(__m128 v) noexcept {
  return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}

// Index of the lowest (highest) set bit of a four-lane comparison mask.
inline int lowest(int mask) noexcept { return __builtin_ctz(static_cast<unsigned>(mask)); }
inline int highest(int mask) noexcept { return 31 - __builtin_clz(static_cast<unsigned>(mask)); }

// Loops over a range of at least four samples, four lanes at a time, end
// with no scalar tail: the last vector is the range's last four samples,
// which may overlap lanes the loop has already done. That is sound where a
// lane done twice changes nothing: a search that stops at its first hit
// (the lanes seen already held none), a maximum (it takes a sample twice
// alike), a store of the same value. A kernel that writes output computes
// that last vector before it stores anything (in place the loop overwrites
// its inputs) and stores it last.

// The first index in from .. to - 1 of a lane that hits(at), a four-lane
// mask for at .. at + 3, has set; to when none has.
template <class Hits>
inline std::int32_t firstHit(std::int32_t from, std::int32_t to, Hits hits) noexcept {
  std::int32_t at = from;
  for (; at + 4 <= to; at += 4)
    if (const int m = hits(at)) return at + lowest(m);
  if (at < to)
    if (const int m = hits(to - 4)) return to - 4 + lowest(m);
  return to;
}

// The last such index, from the end down; from - 1 when none has.
template <class Hits>
inline std::int32_t lastHit(std::int32_t from, std::int32_t to, Hits hits) noexcept {
  std::int32_t end = to;
  for (; end - 4 >= from; end -= 4)
    if (const int m = hits(end - 4)) return end - 4 + highest(m);
  if (end > from)
    if (const int m = hits(from)) return from + highest(m);
  return from - 1;
}

// step(at) for every vector at .. at + 3, the last four included.
template <class Step>
inline void eachFour(std::int32_t from, std::int32_t to, Step step) noexcept {
  std::int32_t at = from;
  for (; at + 4 <= to; at += 4) step(at);
  if (at < to) step(to - 4);
}

// out[at .. at + 3] := vector(at, position) over from .. to - 1, where
// position holds at - origin .. at + 3 - origin as floats (kernels pass
// ranges where these integers are below 2^24, so they are exact).
template <class Vector>
inline void storeByFours(float* out, std::int32_t from, std::int32_t to, std::int64_t origin,
                         Vector vector) noexcept {
  const __m128 lanes = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
  const __m128 last =
      vector(to - 4, _mm_add_ps(_mm_set1_ps(static_cast<float>(to - 4 - origin)), lanes));
  __m128 position = _mm_add_ps(_mm_set1_ps(static_cast<float>(from - origin)), lanes);
  for (std::int32_t at = from; at + 4 <= to; at += 4) {
    _mm_storeu_ps(out + at, vector(at, position));
    position = _mm_add_ps(position, _mm_set1_ps(4.0f));
  }
  _mm_storeu_ps(out + to - 4, last);
}

}  // namespace qorv::engine::simd
#endif
