/*
 * Finds the largest magnitude of a run of floats, optionally while copying it, finds the first
 * frame that reaches a level, and keeps a table of peaks per piece of a longer run. The public
 * functions pick a path by length and processor: eight lanes with AVX2, four with SSE2, or a plain
 * loop for runs too short to fill one vector. Copying and plain measuring share one template, so
 * they differ only in the stores. A run may reach the peaks table over several calls; the table
 * itself is the only state carried between them, and each call's position decides whether a piece
 * is started or raised.
 */
#include "Peaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Simd.h"

namespace qorv::engine::peaks {

namespace {

#if QORV_SSE2
// Eight lanes, four running maxima so that no step waits on the one
// before; the last frames by the last eight again (a maximum takes a frame
// twice alike, a copy writes it twice alike). n ≥ 8. Macros rather than
// lambdas: a lambda would not take the function's target.
#define QORV_MAGNITUDE(v) _mm256_and_ps(mask, (v))

template <bool kCopy>
__attribute__((target("avx2"))) inline float largestAvx2(const float* x, float* to,
                                                         std::int32_t n) noexcept {
  // Clears the sign bit of each lane. QORV_MAGNITUDE refers to this local by name, so a function
  // using the macro must have a `mask` in scope.
  const __m256 mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 a = _mm256_setzero_ps(), b = a, c = a, d = a;
  std::int32_t i = 0;
  if constexpr (kCopy) {
    // The first eight as they are, then from where `to` is aligned: a store
    // that straddles two cache lines costs more.
    const __m256 v = _mm256_loadu_ps(x);
    _mm256_storeu_ps(to, v);
    a = QORV_MAGNITUDE(v);
    // Frames from the start to the next 32-byte boundary of `to`, 0 to 7. With `to` 20 bytes past
    // a boundary, 12 bytes remain and i = 3, so frames 3 to 7 are written twice. The aligned
    // stores below depend on this start and on i moving in multiples of eight.
    i = static_cast<std::int32_t>((32 - (reinterpret_cast<std::uintptr_t>(to) & 31)) & 31) / 4;
  }
  for (; i + 32 <= n; i += 32) {
    const __m256 v0 = _mm256_loadu_ps(x + i), v1 = _mm256_loadu_ps(x + i + 8);
    const __m256 v2 = _mm256_loadu_ps(x + i + 16), v3 = _mm256_loadu_ps(x + i + 24);
    if constexpr (kCopy) {
      _mm256_store_ps(to + i, v0);
      _mm256_store_ps(to + i + 8, v1);
      _mm256_store_ps(to + i + 16, v2);
      _mm256_store_ps(to + i + 24, v3);
    }
    a = _mm256_max_ps(a, QORV_MAGNITUDE(v0));
    b = _mm256_max_ps(b, QORV_MAGNITUDE(v1));
    c = _mm256_max_ps(c, QORV_MAGNITUDE(v2));
    d = _mm256_max_ps(d, QORV_MAGNITUDE(v3));
  }
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_loadu_ps(x + i);
    if constexpr (kCopy) _mm256_store_ps(to + i, v);
    a = _mm256_max_ps(a, QORV_MAGNITUDE(v));
  }
  // The tail begins at n - 8, which need not be aligned, hence the unaligned store. A copy of n =
  // 8 that started at i = 3 skips both loops and is finished here.
  if (i < n) {
    const __m256 v = _mm256_loadu_ps(x + n - 8);
    if constexpr (kCopy) _mm256_storeu_ps(to + n - 8, v);
    b = _mm256_max_ps(b, QORV_MAGNITUDE(v));
  }
  a = _mm256_max_ps(_mm256_max_ps(a, b), _mm256_max_ps(c, d));
  // Folds eight lanes to four, then two, then one.
  __m128 h = _mm_max_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
  h = _mm_max_ps(h, _mm_movehl_ps(h, h));
  h = _mm_max_ss(h, _mm_shuffle_ps(h, h, 1));
  return _mm_cvtss_f32(h);
}

// Needs to - from ≥ 8, since the tail reads the eight frames before `to`.
__attribute__((target("avx2"))) std::int32_t firstAtLeastAvx2(const float* x, std::int32_t from,
                                                              std::int32_t to,
                                                              float level) noexcept {
  const __m256 mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 l = _mm256_set1_ps(level);
#define QORV_HITS(at) \
  _mm256_movemask_ps(_mm256_cmp_ps(QORV_MAGNITUDE(_mm256_loadu_ps(x + (at))), l, _CMP_GE_OQ))
  std::int32_t at = from;
  // Four vectors to a branch: the loudest frame lies anywhere in a long
  // run, and a branch per vector costs more than the compares.
#define QORV_HIT(at) _mm256_cmp_ps(QORV_MAGNITUDE(_mm256_loadu_ps(x + (at))), l, _CMP_GE_OQ)
  for (; at + 32 <= to; at += 32) {
    const __m256 any = _mm256_or_ps(_mm256_or_ps(QORV_HIT(at), QORV_HIT(at + 8)),
                                    _mm256_or_ps(QORV_HIT(at + 16), QORV_HIT(at + 24)));
    // Leaves `at` unmoved, so the next loop goes over these 32 frames again, one vector at a time,
    // to find which lane hit first.
    if (_mm256_movemask_ps(any) != 0) break;
  }
#undef QORV_HIT
  for (; at + 8 <= to; at += 8)
    if (const int m = QORV_HITS(at)) return at + simd::lowest(m);
  // From 0 to 20 this looks at frames 12 to 19. Frames 12 to 15 were already found below the
  // level, so the lowest set lane is still the first hit.
  if (at < to)
    if (const int m = QORV_HITS(to - 8)) return to - 8 + simd::lowest(m);
#undef QORV_HITS
  return to;
}
// copyRaising's pieces in one call: no dispatch, setup or vzeroupper per
// piece, and the piece counted on rather than divided out. Pieces of fewer
// than eight frames go by the plain loop.
__attribute__((target("avx2"))) void copyRaisingAvx2(const float* from, float* to, std::int32_t n,
                                                     std::int32_t at, const Cuts& cuts,
                                                     float* peaks) noexcept {
  std::int32_t piece = cuts.piece(at);
  for (std::int32_t i = 0; i < n; ++piece) {
    // Cuts count frames of the whole run, while i and end count from this call's first frame;
    // subtracting `at` converts between them.
    const std::int32_t end = std::min(cuts.end(piece) - at, n);
    float v = 0.0f;
    if (end - i >= 8) {
      v = largestAvx2<true>(from + i, to + i, end - i);
    } else {
      for (std::int32_t k = i; k < end; ++k) {
        to[k] = from[k];
        const float m = std::fabs(from[k]);
        v = m > v ? m : v;
      }
    }
    // Only the first piece of a call can have begun earlier, as later ones start on a cut. With
    // first = 5, stretch = 10, at = 12 and n = 10, piece 1 (begun at 5) is raised by frames 12 to
    // 14, and piece 2 is set from frames 15 to 21.
    peaks[piece] = at + i == cuts.begin(piece) ? v : std::max(peaks[piece], v);
    i = end;
  }
}
#undef QORV_MAGNITUDE

// Four lanes, as above. n ≥ 4.
template <bool kCopy>
float largestSse2(const float* x, float* to, std::int32_t n) noexcept {
  __m128 a = _mm_setzero_ps(), b = a, c = a, d = a;
  std::int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128 v0 = _mm_loadu_ps(x + i), v1 = _mm_loadu_ps(x + i + 4);
    const __m128 v2 = _mm_loadu_ps(x + i + 8), v3 = _mm_loadu_ps(x + i + 12);
    if constexpr (kCopy) {
      _mm_storeu_ps(to + i, v0);
      _mm_storeu_ps(to + i + 4, v1);
      _mm_storeu_ps(to + i + 8, v2);
      _mm_storeu_ps(to + i + 12, v3);
    }
    a = _mm_max_ps(a, simd::magnitude(v0));
    b = _mm_max_ps(b, simd::magnitude(v1));
    c = _mm_max_ps(c, simd::magnitude(v2));
    d = _mm_max_ps(d, simd::magnitude(v3));
  }
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_loadu_ps(x + i);
    if constexpr (kCopy) _mm_storeu_ps(to + i, v);
    a = _mm_max_ps(a, simd::magnitude(v));
  }
  if (i < n) {
    const __m128 v = _mm_loadu_ps(x + n - 4);
    if constexpr (kCopy) _mm_storeu_ps(to + n - 4, v);
    b = _mm_max_ps(b, simd::magnitude(v));
  }
  a = _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d));
  a = _mm_max_ps(a, _mm_movehl_ps(a, a));
  a = _mm_max_ss(a, _mm_shuffle_ps(a, a, 1));
  return _mm_cvtss_f32(a);
}
#endif

// The length checks guard the wide versions, whose tails would otherwise read, and when copying
// write, before the start of the run.
template <bool kCopy>
float largestOf(const float* x, float* to, std::int32_t n) noexcept {
#if QORV_SSE2
  if (n >= 8 && simd::kAvx2) return largestAvx2<kCopy>(x, to, n);
  if (n >= 4) return largestSse2<kCopy>(x, to, n);
#endif
  float top = 0.0f;
  for (std::int32_t i = 0; i < n; ++i) {
    if constexpr (kCopy) to[i] = x[i];
    const float m = std::fabs(x[i]);
    top = m > top ? m : top;
  }
  return top;
}

}  // namespace

float largest(const float* x, std::int32_t n) noexcept { return largestOf<false>(x, nullptr, n); }

float copied(const float* from, float* to, std::int32_t n) noexcept {
  return largestOf<true>(from, to, n);
}

std::int32_t firstAtLeast(const float* x, std::int32_t from, std::int32_t to,
                          float level) noexcept {
#if QORV_SSE2
  if (to - from >= 8 && simd::kAvx2) return firstAtLeastAvx2(x, from, to, level);
  if (to - from >= 4) {
    const __m128 l = _mm_set1_ps(level);
    return simd::firstHit(from, to, [&](std::int32_t at) {
      return _mm_movemask_ps(_mm_cmpge_ps(simd::magnitude(_mm_loadu_ps(x + at)), l));
    });
  }
#endif
  // The negated ≥ makes a NaN frame count as no hit, so the search goes on past it.
  std::int32_t i = from;
  while (i < to && !(std::fabs(x[i]) >= level)) ++i;
  return i;
}

void silence(std::int32_t n, std::int32_t at, const Cuts& cuts, float* peaks) noexcept {
  // Without this, an empty run at frame 0 would look up piece(-1), which is 0, and clear peaks[0]
  // though no frame arrived.
  if (n <= 0) return;
  const std::int32_t last = cuts.piece(at + n - 1);
  // A piece begun before `at` keeps its peak, because zeros cannot raise a maximum of magnitudes.
  for (std::int32_t piece = cuts.piece(at); piece <= last; ++piece)
    if (cuts.begin(piece) >= at) peaks[piece] = 0.0f;
}

void copyRaising(const float* from, float* to, std::int32_t n, std::int32_t at, const Cuts& cuts,
                 float* peaks) noexcept {
#if QORV_SSE2
  if (simd::kAvx2) {
    copyRaisingAvx2(from, to, n, at, cuts, peaks);
    return;
  }
#endif
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t piece = cuts.piece(at + i);
    // The piece holds frame at + i, so its end lies beyond it and m is at least 1; the loop
    // therefore always advances.
    const std::int32_t m = std::min(cuts.end(piece) - at, n) - i;
    const float v = copied(from + i, to + i, m);
    peaks[piece] = at + i == cuts.begin(piece) ? v : std::max(peaks[piece], v);
    i += m;
  }
}

}  // namespace qorv::engine::peaks
