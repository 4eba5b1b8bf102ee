#include "Ceiling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "Simd.h"

// Legend. Gains are fixed point, kUnity = 1.0, so the running sum below is
// exact: it never drifts, NaN cannot enter it, and a stretch of full gains
// sums to exactly kUnity * wBox, which gives a gain of exactly 1.0.
//
// For the interval from frame n to n + 1, truepeak::shortIntervalPeaks
// gives the peak once frame n + kAfter has arrived. The envelope runs on
// groups of kGroup intervals: R[q], the gain that brings group q's largest
// peak to the ceiling (kUnity where it is under), then, group by group:
//   M[q] = min R[q - S - 2 .. q + S + 1]          (sliding minimum)
//   h[q] = min(M[q], h[q - 1] + kGroup step)      (held gain, released)
//   A[q] = mean h[q - S .. q + S]                 (moving average, the box)
// and the gain of frame q kGroup + t (t < kGroup) is the straight line from
// A[q] to A[q + 1]. A[q] and A[q + 1] both obey every R of groups q - 1 ..
// q + 2, so each frame's gain obeys its own peak and those of at least a
// group either side: it is already down, flat, when a peak passes, and never
// above 1 (a line between two gains at most 1). The box turns the held
// gain's steps into ramps of 2S + 1 groups: the line changes by at most
// (1 - g) / ((2S + 1) kGroup) per frame. A[q] is known once group
// q + 2S + 1 has closed; the frames of group q leave the delay `late`
// groups after their need's group, by which time A[q + 1] is known.
//
// Release: after the hold, the gain rises in a straight line, by 1.0 in
// kReleaseSeconds (40 ms: a 2 dB reduction recovers in 8.5 ms, 6 dB in
// 20 ms). Short enough that a peak costs the music around it little
// loudness, long enough that the gain does not follow a bass wave's own
// cycles and distort it. It reaches exactly 1.0.

namespace qorv::engine {

namespace {

constexpr std::int32_t kUnity = 1 << 30;
constexpr double kReleaseSeconds = 0.040;
constexpr std::uint32_t kGroup = 8;
static_assert(CeilingChannel::kMostClosed == CeilingChannel::kChunk / kGroup + 1);
static_assert(CeilingChannel::kAfter % kGroup == 0);
// The level the gains aim at, under the ceiling, for what detection and a
// changing gain may still miss.
constexpr float kAim = 0.998f;
constexpr float kEdgeWeight = 1.3f;

struct Shape {
  std::uint32_t D, S, late;
};

// The box spans about what the first design's ramp did (93 frames at
// 48 kHz): a ramp of 1.8 ms or more, smooth enough that pulling down a peak
// does not click and that the gain barely shapes the waveform it lowers.
constexpr Shape shapeOf(std::uint32_t D) noexcept {
  const std::uint32_t late = (D - static_cast<std::uint32_t>(CeilingChannel::kAfter)) / kGroup;
  const std::uint32_t S = std::min((D / 2 - 50) / kGroup, (late - 3) / 2);
  return {D, S, late};
}

Shape shapeFor(double sampleRate) noexcept { return shapeOf(CeilingChannel::delayFor(sampleRate)); }

// The widest window at any rate (the longest delay is kMaxHistory).
constexpr std::int32_t kMaxWindow =
    2 * static_cast<std::int32_t>(shapeOf(CeilingChannel::kMaxHistory).S) + 4;

// to[m] = min(a[m], b[m]) for m < count (exact on every path). to may be a:
// each block's operands are read before it is stored, and b's ahead of a's
// are stored later.
#if QORV_SSE2
__attribute__((target("avx2"))) std::int32_t leastAvx2(const std::int32_t* a, const std::int32_t* b,
                                                       std::int32_t count,
                                                       std::int32_t* to) noexcept {
  std::int32_t m = 0;
  for (; m + 8 <= count; m += 8)
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(to + m),
        _mm256_min_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + m)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + m))));
  return m;
}
#endif

void least(const std::int32_t* a, const std::int32_t* b, std::int32_t count,
           std::int32_t* to) noexcept {
  std::int32_t m = 0;
#if QORV_SSE2
  if (simd::kAvx2) m = leastAvx2(a, b, count, to);
  for (; m + 4 <= count; m += 4) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + m));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + m));
    const __m128i more = _mm_cmpgt_epi32(u, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + m),
                     _mm_or_si128(_mm_and_si128(more, v), _mm_andnot_si128(more, u)));
  }
#endif
  for (; m < count; ++m) to[m] = std::min(a[m], b[m]);
}

// out[k] = min v[k .. k + w - 1] for k < outs, by windows doubling in width
// (a least is the same in any order): no branch on the values.
void windowLeast(const std::int32_t* v, std::int32_t outs, std::int32_t w,
                 std::int32_t* out) noexcept {
  std::int32_t m[kMaxWindow + CeilingChannel::kMostClosed];
  std::int32_t n = outs + w - 1;
  std::copy_n(v, n, m);
  std::int32_t s = 1;
  for (; 2 * s <= w; s *= 2) {
    least(m, m + s, n - s, m);
    n -= s;
  }
  least(m, m + (w - s), outs, out);
}

#if QORV_SSE2
// Four maxima side by side, so each waits on none of the others (a largest
// is the same in any order). Returns the samples done.
__attribute__((target("avx2"))) std::int32_t loudestAvx2(const float* x, std::int32_t count,
                                                         __m128& into) noexcept {
  const __m256 bits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 v0 = _mm256_setzero_ps(), v1 = v0, v2 = v0, v3 = v0;
  std::int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    v0 = _mm256_max_ps(v0, _mm256_and_ps(_mm256_loadu_ps(x + i), bits));
    v1 = _mm256_max_ps(v1, _mm256_and_ps(_mm256_loadu_ps(x + i + 8), bits));
    v2 = _mm256_max_ps(v2, _mm256_and_ps(_mm256_loadu_ps(x + i + 16), bits));
    v3 = _mm256_max_ps(v3, _mm256_and_ps(_mm256_loadu_ps(x + i + 24), bits));
  }
  const __m256 v = _mm256_max_ps(_mm256_max_ps(v0, v1), _mm256_max_ps(v2, v3));
  into = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  return i;
}
#endif

// The largest magnitude of x[0 .. count - 1] (no NaN among them).
float loudest(const float* x, std::int32_t count) noexcept {
  float top = 0.0f;
  std::int32_t i = 0;
#if QORV_SSE2
  __m128 v = _mm_setzero_ps();
  if (simd::kAvx2) i = loudestAvx2(x, count, v);
  for (; i + 4 <= count; i += 4) v = _mm_max_ps(v, simd::magnitude(_mm_loadu_ps(x + i)));
  float lanes[4];
  _mm_storeu_ps(lanes, v);
  top = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
  for (; i < count; ++i) top = std::max(top, std::fabs(x[i]));
  return top;
}

// The content near the Nyquist frequency around each interval: x with
// alternating signs (which shifts that band to 0 Hz) averaged twice over
// kEdgeSpan frames (a triangle: it passes the band within 1/30 of the rate
// of the Nyquist frequency and little of a tone further down), as a
// magnitude, the largest within kEdgeSpread frames. Pairwise trees, the same
// sums for every interval whatever the chunk around it.
constexpr std::int32_t kEdgeSpan = CeilingChannel::kEdgeSpan;
constexpr std::int32_t kEdgeSpread = CeilingChannel::kEdgeSpread;
constexpr std::int32_t kEdgeCount = 128;  // the most intervals per call
constexpr std::int32_t kEdgeRoom = kEdgeCount + 2 * kEdgeSpan + 2 * kEdgeSpread;
static_assert((kEdgeSpan & (kEdgeSpan - 1)) == 0 && kEdgeSpan >= 4);
static_assert((kEdgeSpread & (kEdgeSpread - 1)) == 0 && kEdgeSpread >= 1);

// to[m] = a[m] + b[m] for m < count, element by element (the same sums on
// both paths).
#if QORV_SSE2
__attribute__((target("avx2"))) std::int32_t addedAvx2(const float* a, const float* b,
                                                       std::int32_t count, float* to) noexcept {
  std::int32_t m = 0;
  for (; m + 8 <= count; m += 8)
    _mm256_storeu_ps(to + m, _mm256_add_ps(_mm256_loadu_ps(a + m), _mm256_loadu_ps(b + m)));
  return m;
}
#endif

void added(const float* a, const float* b, std::int32_t count, float* to) noexcept {
  std::int32_t m = 0;
#if QORV_SSE2
  if (simd::kAvx2) m = addedAvx2(a, b, count, to);
  for (; m + 4 <= count; m += 4)
    _mm_storeu_ps(to + m, _mm_add_ps(_mm_loadu_ps(a + m), _mm_loadu_ps(b + m)));
#endif
  for (; m < count; ++m) to[m] = a[m] + b[m];
}

// to[m] = max(a[m], b[m]) for m < count (exact on every path).
#if QORV_SSE2
__attribute__((target("avx2"))) std::int32_t maxedAvx2(const float* a, const float* b,
                                                       std::int32_t count, float* to) noexcept {
  std::int32_t m = 0;
  for (; m + 8 <= count; m += 8)
    _mm256_storeu_ps(to + m, _mm256_max_ps(_mm256_loadu_ps(a + m), _mm256_loadu_ps(b + m)));
  return m;
}
#endif

void maxed(const float* a, const float* b, std::int32_t count, float* to) noexcept {
  std::int32_t m = 0;
#if QORV_SSE2
  if (simd::kAvx2) m = maxedAvx2(a, b, count, to);
  for (; m + 4 <= count; m += 4)
    _mm_storeu_ps(to + m, _mm_max_ps(_mm_loadu_ps(a + m), _mm_loadu_ps(b + m)));
#endif
  for (; m < count; ++m) to[m] = std::max(a[m], b[m]);
}

// out[m] = sum over j < kEdgeSpan of (-1)^j x[m + j], for m < outs.
void alternatingSums(const float* x, std::int32_t outs, float* out) noexcept {
  float d[kEdgeRoom], e[kEdgeRoom];
  std::int32_t m = 0, n = outs + kEdgeSpan - 2;
#if QORV_SSE2
  for (; m + 4 <= n; m += 4)
    _mm_storeu_ps(d + m, _mm_sub_ps(_mm_loadu_ps(x + m), _mm_loadu_ps(x + m + 1)));
#endif
  for (; m < n; ++m) d[m] = x[m] - x[m + 1];
  float* from = d;
  float* to = e;
  for (std::int32_t span = 2; span < kEdgeSpan; span *= 2) {
    n -= span;
    added(from, from + span, n, span * 2 == kEdgeSpan ? out : to);
    std::swap(from, to);
  }
}

#if QORV_SSE2
// The same trees with two levels per pass, eight lanes wide: each sum and
// each largest is the one the passes below form, so the bits agree.
static_assert(kEdgeSpan == 16 && kEdgeSpread == 8, "the levels below are spelled out");

// out[m] = ((x[m] - x[m + 1]) + (x[m + 2] - x[m + 3])) + ..., the tree of
// alternatingSums, for m < outs.
__attribute__((target("avx2"))) void alternatingSumsAvx2(const float* x, std::int32_t outs,
                                                         float* out) noexcept {
  float e[kEdgeRoom];
  const std::int32_t n = outs + kEdgeSpan - 4;
  std::int32_t m = 0;
  for (; m + 8 <= n; m += 8) {
    const __m256 d0 = _mm256_sub_ps(_mm256_loadu_ps(x + m), _mm256_loadu_ps(x + m + 1));
    const __m256 d2 = _mm256_sub_ps(_mm256_loadu_ps(x + m + 2), _mm256_loadu_ps(x + m + 3));
    _mm256_storeu_ps(e + m, _mm256_add_ps(d0, d2));
  }
  for (; m < n; ++m) e[m] = (x[m] - x[m + 1]) + (x[m + 2] - x[m + 3]);
  m = 0;
  for (; m + 8 <= outs; m += 8) {
    const __m256 f0 = _mm256_add_ps(_mm256_loadu_ps(e + m), _mm256_loadu_ps(e + m + 4));
    const __m256 f8 = _mm256_add_ps(_mm256_loadu_ps(e + m + 8), _mm256_loadu_ps(e + m + 12));
    _mm256_storeu_ps(out + m, _mm256_add_ps(f0, f8));
  }
  for (; m < outs; ++m) out[m] = (e[m] + e[m + 4]) + (e[m + 8] + e[m + 12]);
}

#define QORV_TARGET_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Lanes 4 .. 11 of a beside b.
QORV_TARGET_AVX2 __m256 halfOn(__m256 a, __m256 b) noexcept {
  return _mm256_permute2f128_ps(a, b, 0x21);
}
// Lanes N .. N + 7 of a beside b, N in 1 .. 3.
template <int N>
QORV_TARGET_AVX2 __m256 shifted(__m256 a, __m256 h) noexcept {
  return _mm256_castsi256_ps(
      _mm256_alignr_epi8(_mm256_castps_si256(h), _mm256_castps_si256(a), 4 * N));
}

// Level one: (x[m] - x[m + 1]) + (x[m + 2] - x[m + 3]), block j of eight.
QORV_TARGET_AVX2 __m256 pairs(const float* x, std::int32_t j) noexcept {
  const float* at = x + 8 * j;
  return _mm256_add_ps(_mm256_sub_ps(_mm256_loadu_ps(at), _mm256_loadu_ps(at + 1)),
                       _mm256_sub_ps(_mm256_loadu_ps(at + 2), _mm256_loadu_ps(at + 3)));
}
// (v[m] + v[m + 4]) + (v[m + 8] + v[m + 12]) from blocks j .. j + 2.
QORV_TARGET_AVX2 __m256 quads(__m256 a, __m256 b, __m256 c) noexcept {
  return _mm256_add_ps(_mm256_add_ps(a, halfOn(a, b)), _mm256_add_ps(b, halfOn(b, c)));
}
// (v[m] - v[m + 1]) + (v[m + 2] - v[m + 3]) from blocks j, j + 1.
QORV_TARGET_AVX2 __m256 steps(__m256 a, __m256 b) noexcept {
  const __m256 h = halfOn(a, b);
  return _mm256_add_ps(_mm256_sub_ps(a, shifted<1>(a, h)),
                       _mm256_sub_ps(shifted<2>(a, h), shifted<3>(a, h)));
}
// The largest of v[m .. m + 3].
QORV_TARGET_AVX2 __m256 fours(__m256 a, __m256 b) noexcept {
  const __m256 h = halfOn(a, b);
  return _mm256_max_ps(_mm256_max_ps(a, shifted<1>(a, h)),
                       _mm256_max_ps(shifted<2>(a, h), shifted<3>(a, h)));
}

// withEdgeMarginAvx2's passes in one, for a count of whole vectors: each
// level eight lanes at a time, its neighbours' lanes by shuffles instead of
// stores and reloads, each level as many vectors behind the one it reads as
// its reach needs. The same sums and maxima as the passes, so the same
// bits. It reads x up to kEdgeOverread frames past the last interval's
// reach (the levels' last vectors are whole; those lanes go unused).
// Its last read: from[8 (count / 8 + 7) + 10], count - kReach + 66.
static_assert(CeilingChannel::kEdgeOverread >= 67 - 2 * CeilingChannel::kEdgeReach);
__attribute__((target("avx2"))) void withEdgeMarginFused(const float* x, std::int32_t count,
                                                         float* peaks) noexcept {
  constexpr std::int32_t kReach = CeilingChannel::kEdgeReach;
  const float* const from = x - kReach;
  const __m256 bits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  // once = quads(pairs), twice's magnitude = |quads(steps(once))|, as the
  // passes form them; block b of the output reads four up to block b + 2,
  // twice up to b + 3, its steps up to b + 5, once up to b + 6, pairs up
  // to b + 8.
  __m256 p[9], o[7], e[6], t[3];
#pragma GCC unroll 8
  for (std::int32_t j = 0; j < 8; ++j) p[j] = pairs(from, j);
#pragma GCC unroll 8
  for (std::int32_t j = 0; j < 6; ++j) o[j] = quads(p[j], p[j + 1], p[j + 2]);
#pragma GCC unroll 8
  for (std::int32_t j = 0; j < 5; ++j) e[j] = steps(o[j], o[j + 1]);
#pragma GCC unroll 8
  for (std::int32_t j = 0; j < 3; ++j) t[j] = _mm256_and_ps(quads(e[j], e[j + 1], e[j + 2]), bits);
  __m256 p6 = p[6], p7 = p[7], o5 = o[5], e3 = e[3], e4 = e[4], t2 = t[2];
  __m256 f0 = fours(t[0], t[1]), f1 = fours(t[1], t[2]);
  constexpr float kPer = 1.0f / float(kEdgeSpan * kEdgeSpan);
  const __m256 weight = _mm256_set1_ps(kEdgeWeight), per = _mm256_set1_ps(kPer);
  for (std::int32_t b = 0; 8 * b < count; ++b) {
    const __m256 p8 = pairs(from, b + 8);
    const __m256 o6 = quads(p6, p7, p8);
    const __m256 e5 = steps(o5, o6);
    const __m256 t3 = _mm256_and_ps(quads(e3, e4, e5), bits);
    const __m256 f2 = fours(t2, t3);
    const __m256 top = _mm256_max_ps(
        _mm256_max_ps(_mm256_max_ps(f0, halfOn(f0, f1)), _mm256_max_ps(f1, halfOn(f1, f2))), t2);
    _mm256_storeu_ps(peaks + 8 * b, _mm256_add_ps(_mm256_loadu_ps(peaks + 8 * b),
                                                  _mm256_mul_ps(weight, _mm256_mul_ps(top, per))));
    p6 = p7;
    p7 = p8;
    o5 = o6;
    e3 = e4;
    e4 = e5;
    t2 = t3;
    f0 = f1;
    f1 = f2;
  }
}
#undef QORV_TARGET_AVX2

__attribute__((target("avx2"))) void withEdgeMarginAvx2(const float* x, std::int32_t count,
                                                        float* peaks) noexcept {
  constexpr std::int32_t kReach = CeilingChannel::kEdgeReach;
  constexpr std::int32_t kWide = 2 * kEdgeSpread;
  float once[kEdgeRoom], twice[kEdgeRoom], four[kEdgeRoom];
  alternatingSumsAvx2(x - kReach, count + kWide + kEdgeSpan - 1, once);
  alternatingSumsAvx2(once, count + kWide, twice);
  // four[m]: the largest magnitude of twice[m .. m + 3].
  const __m256 bits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
#define QORV_MAG(at) _mm256_and_ps(_mm256_loadu_ps(at), bits)
  const std::int32_t n = count + kWide - 3;
  std::int32_t m = 0;
  for (; m + 8 <= n; m += 8)
    _mm256_storeu_ps(
        four + m, _mm256_max_ps(_mm256_max_ps(QORV_MAG(twice + m), QORV_MAG(twice + m + 1)),
                                _mm256_max_ps(QORV_MAG(twice + m + 2), QORV_MAG(twice + m + 3))));
  for (; m < n; ++m)
    four[m] = std::max(std::max(std::fabs(twice[m]), std::fabs(twice[m + 1])),
                       std::max(std::fabs(twice[m + 2]), std::fabs(twice[m + 3])));
  // The largest of twice[i .. i + kWide], weighted, onto the peaks.
  constexpr float kPer = 1.0f / float(kEdgeSpan * kEdgeSpan);
  const __m256 weight = _mm256_set1_ps(kEdgeWeight), per = _mm256_set1_ps(kPer);
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 top = _mm256_max_ps(
        _mm256_max_ps(_mm256_max_ps(_mm256_loadu_ps(four + i), _mm256_loadu_ps(four + i + 4)),
                      _mm256_max_ps(_mm256_loadu_ps(four + i + 8), _mm256_loadu_ps(four + i + 12))),
        QORV_MAG(twice + i + kWide));
    _mm256_storeu_ps(peaks + i, _mm256_add_ps(_mm256_loadu_ps(peaks + i),
                                              _mm256_mul_ps(weight, _mm256_mul_ps(top, per))));
  }
  for (; i < count; ++i) {
    const float top =
        std::max(std::max(std::max(four[i], four[i + 4]), std::max(four[i + 8], four[i + 12])),
                 std::fabs(twice[i + kWide]));
    peaks[i] = peaks[i] + kEdgeWeight * (top * kPer);
  }
#undef QORV_MAG
}
#endif

// peaks[i] += kEdgeWeight * the content near the Nyquist frequency around
// interval i.
void withEdgeMargin(const float* x, std::int32_t count, float* peaks) noexcept {
#if QORV_SSE2
  if (simd::kAvx2) {
    if (count % 8 == 0)
      withEdgeMarginFused(x, count, peaks);
    else
      withEdgeMarginAvx2(x, count, peaks);
    return;
  }
#endif
  constexpr std::int32_t kReach = CeilingChannel::kEdgeReach;
  constexpr std::int32_t kWide = 2 * kEdgeSpread;
  float once[kEdgeRoom], twice[kEdgeRoom], top[kEdgeRoom];
  // twice[m] covers x[m - kReach .. m - kReach + 2 kEdgeSpan - 2]; the
  // largest of twice[i .. i + kWide] is centred on frame i.
  alternatingSums(x - kReach, count + kWide + kEdgeSpan - 1, once);
  alternatingSums(once, count + kWide, twice);
  std::int32_t n = count + kWide;
  std::int32_t m = 0;
#if QORV_SSE2
  for (; m + 4 <= n; m += 4) _mm_storeu_ps(twice + m, simd::magnitude(_mm_loadu_ps(twice + m)));
#endif
  for (; m < n; ++m) twice[m] = std::fabs(twice[m]);
  const float* from = twice;
  for (std::int32_t span = 1; span < kWide; span *= 2) {
    n -= span;
    maxed(from, from + span, n, top);
    from = top;
  }
  maxed(top, twice + kWide, count, top);
  constexpr float kPer = 1.0f / float(kEdgeSpan * kEdgeSpan);
  std::int32_t i = 0;
#if QORV_SSE2
  const __m128 weight = _mm_set1_ps(kEdgeWeight), per = _mm_set1_ps(kPer);
  for (; i + 4 <= count; i += 4)
    _mm_storeu_ps(peaks + i,
                  _mm_add_ps(_mm_loadu_ps(peaks + i),
                             _mm_mul_ps(weight, _mm_mul_ps(_mm_loadu_ps(top + i), per))));
#endif
  for (; i < count; ++i) peaks[i] = peaks[i] + kEdgeWeight * (top[i] * kPer);
}

// What detection reads: NaN as silence, infinities as a large finite value,
// so its sums stay finite.
#if QORV_SSE2
__attribute__((target("avx2"))) std::int32_t cleanedAvx2(const float* in, std::int32_t count,
                                                         float* out) noexcept {
  const __m256 lo = _mm256_set1_ps(-65536.0f), hi = _mm256_set1_ps(65536.0f);
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 v = _mm256_loadu_ps(in + i);
    const __m256 c = _mm256_min_ps(_mm256_max_ps(v, lo), hi);
    _mm256_storeu_ps(out + i, _mm256_and_ps(_mm256_cmp_ps(v, v, _CMP_ORD_Q), c));
  }
  return i;
}
#endif

void cleaned(const float* in, std::int32_t count, float* out) noexcept {
  std::int32_t i = 0;
#if QORV_SSE2
  if (simd::kAvx2) i = cleanedAvx2(in, count, out);
  const __m128 lo = _mm_set1_ps(-65536.0f), hi = _mm_set1_ps(65536.0f);
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(in + i);
    const __m128 c = _mm_min_ps(_mm_max_ps(v, lo), hi);
    _mm_storeu_ps(out + i, _mm_and_ps(_mm_cmpord_ps(v, v), c));
  }
#endif
  for (; i < count; ++i) {
    const float v = in[i];
    out[i] = v == v ? std::clamp(v, -65536.0f, 65536.0f) : 0.0f;
  }
}

// out[i] = ring[(p + i) % D], ring[(p + i) % D] = in[i] for i < count <= D:
// the bare delay over at most two spans of the ring. In place it is a swap.
void delaySpan(const float* in, float* out, std::int32_t count, float* ring, std::uint32_t D,
               std::uint32_t& p) noexcept {
  const auto c = static_cast<std::uint32_t>(count);
  const std::uint32_t first = std::min(c, D - p);
  auto one = [&](const float* src, float* dst, float* slot, std::uint32_t len) {
    if (src == dst) {
      std::swap_ranges(dst, dst + len, slot);
    } else {
      std::copy_n(slot, len, dst);
      std::copy_n(src, len, slot);
    }
  };
  one(in, out, ring + p, first);
  if (first < c) one(in + first, out + first, ring, c - first);
  p += c;
  if (p >= D) p -= D;
}

// The delay and the gains in one pass: out[i] = slot[i] where gains[i] is
// 1.0 (bit for bit, NaN and infinities too), else slot[i] * gains[i] within
// full scale (NaN stays NaN); slot[i] = in[i], for i < count. In place each
// input is read before its output is written.
void delayedApplied(const float* in, const float* gains, std::int32_t count, float* slot,
                    float* out) noexcept {
  std::int32_t i = 0;
#if QORV_SSE2
  const __m128 one = _mm_set1_ps(1.0f), lo = _mm_set1_ps(-1.0f);
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(slot + i), g = _mm_loadu_ps(gains + i);
    _mm_storeu_ps(slot + i, _mm_loadu_ps(in + i));
    // max and min answer their second operand where one is NaN.
    const __m128 c = _mm_min_ps(one, _mm_max_ps(lo, _mm_mul_ps(v, g)));
    const __m128 unity = _mm_cmpeq_ps(g, one);
    _mm_storeu_ps(out + i, _mm_or_ps(_mm_and_ps(unity, v), _mm_andnot_ps(unity, c)));
  }
#endif
  for (; i < count; ++i) {
    const float v = slot[i];
    slot[i] = in[i];
    out[i] = gains[i] == 1.0f ? v : std::clamp(v * gains[i], -1.0f, 1.0f);
  }
}
}  // namespace

// About 4 ms at 44.1 and 48 kHz, as long at the higher rates: the detection
// needs 24 frames, the groups' lines and minimum about 40, and the rest
// gives a ramp of 1.8 ms or more (88 frames at 48 kHz; a first design had
// 93), smooth enough that pulling down a peak does not click and that
// the gain barely shapes the waveform it lowers (a shorter ramp let bursts
// of alternating samples through 0.6 dB over), short enough that a host's
// latency compensation barely shows and the gain stays close to each peak.
std::uint32_t CeilingChannel::delayFor(double sampleRate) noexcept {
  constexpr std::uint32_t kUpTo48k = 192, kUpTo96k = 384, kAbove = 768;
  static_assert(std::max({kUpTo48k, kUpTo96k, kAbove, std::uint32_t{kHistory}}) <= kMaxHistory);
  return sampleRate <= 48000.0 ? kUpTo48k : sampleRate <= 96000.0 ? kUpTo96k : kAbove;
}

std::size_t CeilingChannel::bytesFor(double sampleRate) noexcept {
  const Shape s = shapeFor(sampleRate);
  return sizeof(CeilingChannel) + s.D * sizeof(float) +
         (2 * s.S + 3 + 2 * s.S + 1 + 2 * (kMostClosed + 3)) * sizeof(std::int32_t);
}

bool CeilingChannel::prepare(double sampleRate) {
  const Shape s = shapeFor(sampleRate);
  const std::uint32_t newWindow = 2 * s.S + 4, newBox = 2 * s.S + 1;
  std::unique_ptr<float[]> newRing(new (std::nothrow) float[s.D]);
  std::unique_ptr<std::int32_t[]> newMinima(new (std::nothrow)
                                                std::int32_t[newWindow - 1 + kMostClosed + 3]);
  std::unique_ptr<std::int32_t[]> newBoxes(new (std::nothrow)
                                               std::int32_t[newBox + kMostClosed + 3]);
  if (!newRing || !newMinima || !newBoxes) return false;
  ring = std::move(newRing);
  minima = std::move(newMinima);
  box = std::move(newBoxes);
  D = s.D;
  S = s.S;
  late = s.late;
  window = newWindow;
  wBox = newBox;
  step = kGroup *
         static_cast<std::int64_t>(std::ceil(double(kUnity) / (kReleaseSeconds * sampleRate)));
  reset();
  return true;
}

void CeilingChannel::reset() noexcept {
  if (!ring) return;
  std::fill_n(ring.get(), D, 0.0f);
  std::fill_n(minima.get(), window - 1, kUnity);
  std::fill_n(box.get(), wBox, kUnity);
  anchors.fill(1.0f);
  detect.fill(0.0f);
  pos = 0;
  frame = 0;
  group = 0;
  calm = late + 2;
  groupPeak = 0.0f;
  sum = std::int64_t{kUnity} * wBox;
  held = kUnity;
  reduction = 1.0f;
  stale = false;
}

bool CeilingChannel::idle() const noexcept {
  return held == kUnity && sum == std::int64_t{kUnity} * wBox && calm >= late + 2;
}

bool CeilingChannel::passesThrough(float ceiling) const noexcept {
  return ring && !(ceiling > 0.0f) && idle();
}

// The ring's D frames and the detection's history, both the latest input.
std::uint32_t CeilingChannel::history() const noexcept {
  return std::max(D, static_cast<std::uint32_t>(kHistory));
}

void CeilingChannel::skip(std::int32_t n) noexcept {
  if (n <= 0) return;
  // As off() leaves it.
  frame = static_cast<std::uint32_t>((frame + static_cast<std::uint32_t>(n)) % kGroup);
  reduction = 1.0f;
  stale = true;
}

// What process and off leave after the same input: the ring holds the
// last D inputs (the oldest at pos), detection the last kHistory, cleaned.
void CeilingChannel::restore(const float* recent) noexcept {
  if (!ring) return;
  const std::uint32_t count = history();
  std::copy_n(recent + (count - D), D, ring.get());
  pos = 0;
  cleaned(recent + (count - kHistory), kHistory, detect.data());
  stale = false;
}

void CeilingChannel::process(const float* input, float* output, std::int32_t n,
                             float ceiling) noexcept {
  if (!ring) return;
  const bool on = ceiling > 0.0f;
  const float aim = on ? std::min(ceiling, 1.0f) * kAim : 0.0f;
  const std::int64_t total = std::int64_t{kUnity} * wBox;
  if (!on && idle()) {
    off(input, output, n);
    return;
  }
  // A 4x grid point can miss its neighbourhood's peak by at most 7.6 %
  // (cos(pi / 8), a tone at half the rate), so a grid under 0.9 of the aim
  // needs no refinement; samples whose interpolation cannot even reach that
  // need none at all.
  const float refineAbove = aim * 0.9f;
  const float quiet = refineAbove / (truepeak::kShortGridGainBound + kEdgeWeight);
  const double perTotal = 1.0 / static_cast<double>(total);
  const float floor = on ? aim : 1.0f;        // no division by zero when Off
  constexpr float kTop = float(kUnity - 64);  // the float below 2^30
  constexpr float kPer = 1.0f / float(kGroup);

  float lowest = 1.0f;
  float peaks[kChunk];
  for (std::int32_t at = 0; at < n; at += kChunk) {
    const std::int32_t count = std::min(kChunk, n - at);
    float* fresh = detect.data() + kHistory;
    // Detection sees NaN as silence and infinities as a large finite value,
    // so its sums stay finite; the output still carries them (NaN as NaN,
    // infinities clamped to full scale while a ceiling is on).
    cleaned(input + at, count, fresh);
    const bool listen = on && loudest(detect.data(), kHistory + count) > quiet;
    static_assert(kChunk <= kEdgeCount);
    if (listen) {
      truepeak::shortIntervalPeaks(detect.data() + kBefore, count, refineAbove, peaks);
      // The detector's band ends at the Nyquist frequency, the measure's
      // just under it: content there moves the measured peak by up to its
      // own size, either way. The margin it gets follows it, so material
      // without it (most music) keeps its loudness.
      withEdgeMargin(detect.data() + kBefore, count, peaks);
    }
    std::copy(detect.begin() + count, detect.begin() + count + kHistory, detect.begin());

    if (!listen && idle()) {
      // Nothing to bring down and no reduction under way: the bare delay.
      delaySpan(input + at, output + at, count, ring.get(), D, pos);
      frame = (frame + static_cast<std::uint32_t>(count)) % kGroup;
      groupPeak = 0.0f;
      continue;
    }
    // The needs of the groups this chunk closes, all before the first
    // closes: they depend on the peaks alone, and so the divisions run side
    // by side instead of one per group in the chain of closes.
    float tops[kMostClosed + 3];
    // The needs go after the window's earlier ones (room for 3 more).
    std::int32_t* const needs = minima.get() + (window - 1);
    std::int32_t closing = 0;
    {
      // A group is open before the chunk while frame > 0; whole groups
      // follow, then the one left open. Without peaks (not listening) the
      // groups add nothing.
      float open = groupPeak;
      std::int32_t i = 0;
      const auto f = static_cast<std::int32_t>(frame);
      if (f > 0) {
        i = std::min(count, static_cast<std::int32_t>(kGroup) - f);
        if (listen)
          for (std::int32_t j = 0; j < i; ++j) open = std::max(open, peaks[j]);
        if (f + i == static_cast<std::int32_t>(kGroup)) {
          tops[closing++] = open;
          open = 0.0f;
        }
      }
      for (; i + static_cast<std::int32_t>(kGroup) <= count; i += kGroup) {
        float top = 0.0f;
        if (listen) {
#if QORV_SSE2
          static_assert(kGroup == 8);
          __m128 v = _mm_max_ps(_mm_loadu_ps(peaks + i), _mm_loadu_ps(peaks + i + 4));
          v = _mm_max_ps(v, _mm_movehl_ps(v, v));
          top = _mm_cvtss_f32(_mm_max_ss(v, _mm_shuffle_ps(v, v, 1)));
#else
          for (std::int32_t j = i; j < i + static_cast<std::int32_t>(kGroup); ++j)
            top = std::max(top, peaks[j]);
#endif
        }
        tops[closing++] = std::max(open, top);
        open = 0.0f;
      }
      if (listen)
        for (std::int32_t j = i; j < count; ++j) open = std::max(open, peaks[j]);
      groupPeak = open;
    }
    std::fill_n(tops + closing, 3, 0.0f);
    {
      std::int32_t k = 0;
#if QORV_SSE2
      const __m128 aimV = _mm_set1_ps(aim), floorV = _mm_set1_ps(floor),
                   unityF = _mm_set1_ps(float(kUnity)), topV = _mm_set1_ps(kTop);
      const __m128i unityV = _mm_set1_epi32(kUnity);
      const __m128 onV = _mm_castsi128_ps(_mm_set1_epi32(on ? -1 : 0));
      for (; k < closing; k += 4) {
        const __m128 t = _mm_loadu_ps(tops + k);
        const __m128i cut = _mm_cvttps_epi32(
            _mm_min_ps(_mm_mul_ps(_mm_div_ps(aimV, _mm_max_ps(t, floorV)), unityF), topV));
        const __m128i over = _mm_castps_si128(_mm_and_ps(onV, _mm_cmpgt_ps(t, aimV)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(needs + k),
                         _mm_or_si128(_mm_and_si128(over, cut), _mm_andnot_si128(over, unityV)));
      }
#endif
      for (; k < closing; ++k) {
        const float t = tops[k];
        const std::int32_t cut =
            static_cast<std::int32_t>(std::min(aim / std::max(t, floor) * float(kUnity), kTop));
        needs[k] = on && t > aim ? cut : kUnity;
      }
    }
    // The chunk's groups close, each in turn: the window's least need, the
    // held gain, the box, the next anchor. Every stage but the held gain and
    // the box's sum runs over all of them at once, without a branch. The
    // anchors the lines below read were all written before the group that
    // reads them in turn would have closed (2S + 3 <= late), so closing them
    // all first changes nothing.
    const std::uint32_t group0 = group;
    if (closing > 0) {
      const auto w = static_cast<std::int32_t>(window);
      const auto wB = static_cast<std::int32_t>(wBox);
      std::int32_t leastNeed[kMostClosed];
      windowLeast(minima.get(), closing, w, leastNeed);
      std::copy_n(minima.get() + closing, w - 1, minima.get());
      std::int32_t* const boxes = box.get();  // wBox earlier, then this chunk's
      std::int64_t sums[kMostClosed];
      std::int64_t h = held, running = sum;
      for (std::int32_t k = 0; k < closing; ++k) {
        h = std::min(std::int64_t{leastNeed[k]}, h + step);
        boxes[wB + k] = static_cast<std::int32_t>(h);
        running += h - boxes[k];
        sums[k] = running;
      }
      held = static_cast<std::int32_t>(h);
      sum = running;
      std::copy_n(boxes + closing, wB, boxes);
      // A sum of exactly kUnity * wBox gives exactly 1.0 here too (the
      // product is within a double's rounding of 1).
      // calm counts the anchors of 1.0 since the last one under it.
      std::uint32_t under = 0;  // bit k: anchor k is under 1.0
      for (std::int32_t k = 0; k < closing; ++k) {
        const float a = std::min(static_cast<float>(static_cast<double>(sums[k]) * perTotal), 1.0f);
        anchors[(group0 + static_cast<std::uint32_t>(k) - 2 * S - 1) & (kAnchors - 1)] = a;
        under |= static_cast<std::uint32_t>(a != 1.0f) << k;
      }
      const auto closes = static_cast<std::uint32_t>(closing);
      const std::uint32_t since =
          under == 0 ? calm + closes : closes - static_cast<std::uint32_t>(std::bit_width(under));
      calm = std::min(since, late + 2);
      group = group0 + static_cast<std::uint32_t>(closing);
    }
    // The frames leaving now belong to the group `late` groups back.
    float gains[kChunk];
    {
      std::uint32_t g = group0 - late;  // the group leaving
      std::int32_t i = 0;
      const auto line = [&](std::uint32_t from, std::int32_t to) {
        const float a0 = anchors[g & (kAnchors - 1)];
        const float a1 = anchors[(g + 1) & (kAnchors - 1)];
        const float rise = a1 - a0;
        for (std::int32_t j = i; j < to; ++j)
          gains[j] =
              a0 + rise * (static_cast<float>(from + static_cast<std::uint32_t>(j - i)) * kPer);
        lowest = std::min(lowest, std::min(a0, a1));
      };
      if (frame > 0) {
        const std::int32_t run = std::min(count, static_cast<std::int32_t>(kGroup - frame));
        line(frame, run);
        i = run;
        frame += static_cast<std::uint32_t>(run);
        if (frame == kGroup) {
          frame = 0;
          ++g;
        }
      }
      // Whole groups: the same sums as line's, eight at a time.
#if QORV_SSE2
      static_assert(kGroup == 8);
      const __m128 ramp0 = _mm_setr_ps(0.0f, kPer, 2.0f * kPer, 3.0f * kPer);
      const __m128 ramp1 = _mm_setr_ps(4.0f * kPer, 5.0f * kPer, 6.0f * kPer, 7.0f * kPer);
      __m128 low = _mm_set1_ps(lowest);
      for (; i + static_cast<std::int32_t>(kGroup) <= count; i += kGroup, ++g) {
        const __m128 a0 = _mm_load_ss(&anchors[g & (kAnchors - 1)]);
        const __m128 a1 = _mm_load_ss(&anchors[(g + 1) & (kAnchors - 1)]);
        const __m128 base = _mm_shuffle_ps(a0, a0, 0);
        const __m128 slope = _mm_shuffle_ps(_mm_sub_ss(a1, a0), _mm_sub_ss(a1, a0), 0);
        _mm_storeu_ps(gains + i, _mm_add_ps(base, _mm_mul_ps(slope, ramp0)));
        _mm_storeu_ps(gains + i + 4, _mm_add_ps(base, _mm_mul_ps(slope, ramp1)));
        low = _mm_min_ss(low, _mm_min_ss(a0, a1));
      }
      lowest = _mm_cvtss_f32(low);
#else
      for (; i + static_cast<std::int32_t>(kGroup) <= count; i += kGroup, ++g) {
        line(0, i + static_cast<std::int32_t>(kGroup));
      }
#endif
      if (i < count) {
        line(0, count);
        frame = static_cast<std::uint32_t>(count - i);
      }
    }
    // The delay and the gains in one pass over each span of the ring.
    const auto c = static_cast<std::uint32_t>(count);
    const std::uint32_t first = std::min(c, D - pos);
    delayedApplied(input + at, gains, static_cast<std::int32_t>(first), ring.get() + pos,
                   output + at);
    if (first < c)
      delayedApplied(input + at + first, gains + first, static_cast<std::int32_t>(c - first),
                     ring.get(), output + at + first);
    pos += c;
    if (pos >= D) pos -= D;
  }
  reduction = lowest;
}

void CeilingChannel::off(const float* input, float* output, std::int32_t n) noexcept {
  // The detection keeps the latest input, clamped as process keeps it, so
  // a ceiling switched on sees the peaks already under way; it is read
  // before the output can overwrite it.
  const std::int32_t keep = std::min(n, kHistory);
  std::copy(detect.begin() + keep, detect.begin() + kHistory, detect.begin());
  cleaned(input + n - keep, keep, detect.data() + kHistory - keep);
  const auto d = static_cast<std::int32_t>(D);
  for (std::int32_t at = 0; at < n; at += d)
    delaySpan(input + at, output + at, std::min(d, n - at), ring.get(), D, pos);
  frame = static_cast<std::uint32_t>((frame + static_cast<std::uint32_t>(n)) % kGroup);
  reduction = 1.0f;
}

}  // namespace qorv::engine
