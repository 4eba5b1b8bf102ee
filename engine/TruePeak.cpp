#include "TruePeak.h"

#include <algorithm>
#include <cmath>

#include "Simd.h"

#if QORV_SSE2
#include <immintrin.h>
#endif

namespace qorv::engine::truepeak {

namespace {

// Kaiser-windowed sinc at offsets j + 1/2, window half-width pairs + 1/2,
// normalised to unity gain at 0 Hz (TruePeakTest derives them again).
template <std::size_t P>
std::array<float, P> kaiserHalfband(double beta) {
  auto bessel = [](double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 80; ++k) {
      term *= (x / (2.0 * k)) * (x / (2.0 * k));
      sum += term;
    }
    return sum;
  };
  const double pi = 3.14159265358979323846;
  std::array<double, P> c{};
  double sum = 0.0;
  for (std::size_t j = 0; j < P; ++j) {
    const double t = double(j) + 0.5, u = t / (double(P) + 0.5);
    c[j] = std::sin(pi * t) / (pi * t) * bessel(beta * std::sqrt(1.0 - u * u)) / bessel(beta);
    sum += 2.0 * c[j];
  }
  std::array<float, P> out{};
  for (std::size_t j = 0; j < P; ++j) out[j] = static_cast<float>(c[j] / sum);
  return out;
}

// What a stage can give a grid point over the largest sample it reads.
template <std::size_t P>
double l1(const std::array<float, P>& c) {
  double a = 1.0;
  for (float v : c) a += 2.0 * std::fabs(double(v));
  return a;
}

}  // namespace

const std::array<float, kPairs1> kStage1 = kaiserHalfband<kPairs1>(kBeta1);
const std::array<float, kPairs2> kStage2 = kaiserHalfband<kPairs2>(kBeta2);
const std::array<float, kPairs3> kStage3 = kaiserHalfband<kPairs3>(kBeta3);
const float kGridGainBound = static_cast<float>(l1(kStage1) * l1(kStage2) * 1.0001);
const std::array<float, kShortPairs1> kShortStage1 = kaiserHalfband<kShortPairs1>(kShortBeta1);
const float kShortGridGainBound = static_cast<float>(l1(kShortStage1) * l1(kStage2) * 1.0001);

namespace {

// Legend: x the samples, s the 2x sequence (s[2m] = x[m], s[2m + 1] the
// midpoint after x[m]), q the midpoints of s (q[k] lies between s[k] and
// s[k + 1]), so interval i's grid is s[2i], q[2i], s[2i + 1], q[2i + 1].
constexpr std::int32_t kSub = 128;  // intervals per pass
// Samples before and after a pass: stage 2's reach, and one more for the
// 8x points the refinement reads around an interval's edge.
constexpr std::int32_t kLead = kPairs2 / 2 + 1;

// The order a stage 1 adds its taps in. The ceiling's short filter adds
// them by k mod 8 (k, k + 8, k + 16, then k + 1, ...): the eight-wide
// vectors loaded for tap k of one sum are those of tap k + 8 of its
// neighbours', so a pass over 32 outputs loads 88 vectors instead of 160.
// The meter's long filter adds them in turn.
template <std::size_t P, bool Regrouped>
constexpr std::array<std::int32_t, P> tapOrder() noexcept {
  std::array<std::int32_t, P> order{};
  std::size_t n = 0;
  const std::size_t stride = Regrouped ? 8 : P;
  for (std::size_t k = 0; k < stride; ++k)
    for (std::size_t j = k; j < P; j += stride) order[n++] = static_cast<std::int32_t>(j);
  return order;
}

#if QORV_SSE2
using simd::kAvx2;

// Taps k, k + 8, .. (NS of them) onto R sums of eight outputs from m: sum
// r's tap k + 8s reads in[m - k + 8(r - s) ..] and in[m + 1 + k + 8(r + s)
// ..], so NS + R - 1 loads of each side serve all of them.
template <std::int32_t NS, std::int32_t R, std::size_t P>
__attribute__((target("avx2"), always_inline)) inline void tapGroup(const float* in, std::int32_t m,
                                                                    std::int32_t k,
                                                                    const std::array<float, P>& c,
                                                                    __m256 (&a)[R]) noexcept {
  __m256 lo[NS + R - 1], hi[NS + R - 1];
#pragma GCC unroll 16
  for (std::int32_t d = 0; d < NS + R - 1; ++d) {
    lo[d] = _mm256_loadu_ps(in + m - k + 8 * (d - (NS - 1)));
    hi[d] = _mm256_loadu_ps(in + m + 1 + k + 8 * d);
  }
#pragma GCC unroll 8
  for (std::int32_t s = 0; s < NS; ++s) {
    const __m256 cs = _mm256_set1_ps(c[static_cast<std::size_t>(k + 8 * s)]);
#pragma GCC unroll 8
    for (std::int32_t r = 0; r < R; ++r)
      a[r] = _mm256_add_ps(a[r], _mm256_mul_ps(cs, _mm256_add_ps(lo[r - s + NS - 1], hi[r + s])));
  }
}

// The short filter's out[m .. m + 8R - 1], its taps in tapOrder's groups.
template <std::int32_t R>
__attribute__((target("avx2"))) void regroupedAvx2(const float* in, std::int32_t m,
                                                   const std::array<float, kShortPairs1>& c,
                                                   float* out) noexcept {
  static_assert(kShortPairs1 == 20, "the groups of three and two taps are spelled out");
  __m256 a[R];
#pragma GCC unroll 8
  for (std::int32_t r = 0; r < R; ++r) a[r] = _mm256_setzero_ps();
  for (std::int32_t k = 0; k < 4; ++k) tapGroup<3, R>(in, m, k, c, a);
  for (std::int32_t k = 4; k < 8; ++k) tapGroup<2, R>(in, m, k, c, a);
#pragma GCC unroll 8
  for (std::int32_t r = 0; r < R; ++r) _mm256_storeu_ps(out + m + 8 * r, a[r]);
}

// The short filter's out[m] for m below the count returned: four sums at a
// time, five for the last forty (a pass's 136 midpoints are 32 + 32 + 32 +
// 40), so no single eight-wide sum is left to wait on its own chain.
__attribute__((target("avx2"))) std::int32_t shortHalfbandAvx2(
    const float* in, std::int32_t count, const std::array<float, kShortPairs1>& c,
    float* out) noexcept {
  std::int32_t m = 0;
  for (; count - m >= 32; m += 32) {
    if (count - m == 40) {
      regroupedAvx2<5>(in, m, c, out);
      return m + 40;
    }
    regroupedAvx2<4>(in, m, c, out);
  }
  return m;
}

// out[m] for m in 0 .. 32 groups - 1, 32 outputs per pass over c.
template <std::size_t P, bool Regrouped>
__attribute__((target("avx2"))) void halfbandAvx2(const float* in, std::int32_t groups,
                                                  const std::array<float, P>& c,
                                                  float* out) noexcept {
  constexpr auto order = tapOrder<P, Regrouped>();
  for (std::int32_t g = 0; g < groups; ++g) {
    const std::int32_t m = 32 * g;
    __m256 a[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                   _mm256_setzero_ps()};
    for (std::size_t n = 0; n < P; ++n) {
      const std::int32_t k = order[n];
      const __m256 ck = _mm256_set1_ps(c[static_cast<std::size_t>(k)]);
#pragma GCC unroll 8
      for (std::int32_t r = 0; r < 4; ++r)
        a[r] = _mm256_add_ps(
            a[r], _mm256_mul_ps(ck, _mm256_add_ps(_mm256_loadu_ps(in + m + 8 * r - k),
                                                  _mm256_loadu_ps(in + m + 8 * r + 1 + k))));
    }
#pragma GCC unroll 8
    for (std::int32_t r = 0; r < 4; ++r) _mm256_storeu_ps(out + m + 8 * r, a[r]);
  }
}

// out[m] for m in 0 .. 8 groups - 1: one sum of eight lanes, for a short
// remainder.
template <std::size_t P, bool Regrouped>
__attribute__((target("avx2"))) void halfbandAvx2Eights(const float* in, std::int32_t groups,
                                                        const std::array<float, P>& c,
                                                        float* out) noexcept {
  constexpr auto order = tapOrder<P, Regrouped>();
  for (std::int32_t g = 0; g < groups; ++g) {
    const std::int32_t m = 8 * g;
    __m256 a = _mm256_setzero_ps();
    for (std::size_t n = 0; n < P; ++n) {
      const std::int32_t k = order[n];
      const __m256 pair =
          _mm256_add_ps(_mm256_loadu_ps(in + m - k), _mm256_loadu_ps(in + m + 1 + k));
      a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_set1_ps(c[static_cast<std::size_t>(k)]), pair));
    }
    _mm256_storeu_ps(out + m, a);
  }
}
#endif

// out[m] = midpoint after in[m] for m in 0 .. count - 1; the same sums in
// the same order on every path.
template <std::size_t P, bool Regrouped>
void halfband(const float* in, std::int32_t count, const std::array<float, P>& c,
              float* out) noexcept {
  constexpr auto order = tapOrder<P, Regrouped>();
  auto one = [&](std::int32_t m) {
    float acc = 0.0f;
    for (std::size_t n = 0; n < P; ++n) {
      const std::int32_t k = order[n];
      acc = acc + c[static_cast<std::size_t>(k)] * (in[m - k] + in[m + 1 + k]);
    }
    return acc;
  };
#if QORV_SSE2
  if (count < 4) {
    for (std::int32_t m = 0; m < count; ++m) out[m] = one(m);
    return;
  }
  // Sixteen outputs per pass over the coefficients: four independent sums,
  // so the additions do not wait on each other.
  auto sixteen = [&](std::int32_t m) {
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (std::size_t n = 0; n < P; ++n) {
      const std::int32_t k = order[n];
      const __m128 cj = _mm_set1_ps(c[static_cast<std::size_t>(k)]);
      const float* lo = in + m - k;
      const float* hi = in + m + 1 + k;
      a0 = _mm_add_ps(a0, _mm_mul_ps(cj, _mm_add_ps(_mm_loadu_ps(lo), _mm_loadu_ps(hi))));
      a1 = _mm_add_ps(a1, _mm_mul_ps(cj, _mm_add_ps(_mm_loadu_ps(lo + 4), _mm_loadu_ps(hi + 4))));
      a2 = _mm_add_ps(a2, _mm_mul_ps(cj, _mm_add_ps(_mm_loadu_ps(lo + 8), _mm_loadu_ps(hi + 8))));
      a3 = _mm_add_ps(a3, _mm_mul_ps(cj, _mm_add_ps(_mm_loadu_ps(lo + 12), _mm_loadu_ps(hi + 12))));
    }
    _mm_storeu_ps(out + m, a0);
    _mm_storeu_ps(out + m + 4, a1);
    _mm_storeu_ps(out + m + 8, a2);
    _mm_storeu_ps(out + m + 12, a3);
  };
  auto four = [&](std::int32_t m) {
    __m128 acc = _mm_setzero_ps();
    for (std::size_t n = 0; n < P; ++n) {
      const std::int32_t k = order[n];
      const __m128 pair = _mm_add_ps(_mm_loadu_ps(in + m - k), _mm_loadu_ps(in + m + 1 + k));
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(c[static_cast<std::size_t>(k)]), pair));
    }
    return acc;
  };
  std::int32_t m = 0;
  if constexpr (Regrouped) {
    static_assert(P == kShortPairs1, "only the short filter is regrouped");
    if (kAvx2) m = shortHalfbandAvx2(in, count, c, out);
  } else if (kAvx2) {
    halfbandAvx2<P, Regrouped>(in, count / 32, c, out);
    m = count / 32 * 32;
  }
  if (kAvx2) {
    halfbandAvx2Eights<P, Regrouped>(in + m, (count - m) / 8, c, out + m);
    m += (count - m) / 8 * 8;
  }
  for (; m + 16 <= count; m += 16) sixteen(m);
  for (; m + 4 <= count; m += 4) _mm_storeu_ps(out + m, four(m));
  if (m < count) _mm_storeu_ps(out + count - 4, four(count - 4));
#else
  for (std::int32_t m = 0; m < count; ++m) out[m] = one(m);
#endif
}

// The peak near grid point b from its neighbours' magnitudes a and c: the
// vertex of the parabola through them, or, where the three look like a
// sinusoid sampled at least four times per period, its amplitude, whichever
// is larger (a parabola reads a sine's peak low by up to 0.05 dB here). In
// float: its rounding moves a peak by under a millionth of a decibel.
inline __attribute__((always_inline)) float refine(float a, float b, float c) noexcept {
  if (b < a || b < c || !(b > 0.0f)) return b;
  const float bend = 2.0f * b - a - c, rise = c - a;
  float best = bend > 0.0f ? b + rise * rise / (8.0f * bend) : b;
  const float cosine = (a + c) / (2.0f * b);
  // The sinusoid's amplitude: sqrt(b^2 + (rise / (2 sin))^2), one root.
  if (cosine >= 0.7f && cosine < 1.0f)
    best = std::max(best, std::sqrt(b * b + rise * rise / (4.0f * (1.0f - cosine * cosine))));
  return best;
}

// Stage 2 over the 2x sequence kept as two rows, x and its midpoints (mid[i]
// after x[i]): quarter[i] is the 4x point a quarter after x[i], three[i]
// three quarters after, for i in 0 .. count - 1. Each is the same sum in the
// same order as stage 2 over the interleaved sequence (its pair j reads x
// and mid alternately), so the bits are those of the interleaved filter.
static_assert(kPairs2 % 2 == 0);
float quarterAt(const float* x, const float* mid, std::int32_t i) noexcept {
  float acc = 0.0f;
  for (std::int32_t t = 0; t < kPairs2 / 2; ++t) {
    acc = acc + kStage2[static_cast<std::size_t>(2 * t)] * (x[i - t] + mid[i + t]);
    acc = acc + kStage2[static_cast<std::size_t>(2 * t + 1)] * (mid[i - t - 1] + x[i + t + 1]);
  }
  return acc;
}
float threeAt(const float* x, const float* mid, std::int32_t i) noexcept {
  float acc = 0.0f;
  for (std::int32_t t = 0; t < kPairs2 / 2; ++t) {
    acc = acc + kStage2[static_cast<std::size_t>(2 * t)] * (mid[i - t] + x[i + t + 1]);
    acc = acc + kStage2[static_cast<std::size_t>(2 * t + 1)] * (x[i - t] + mid[i + t + 1]);
  }
  return acc;
}

#if QORV_SSE2
// Each output is its own sum, so the last eight may overlap ones done
// already: no scalar remainder.
__attribute__((target("avx2"))) std::int32_t quartersAvx2(const float* x, const float* mid,
                                                          std::int32_t count, float* quarter,
                                                          float* three) noexcept {
  if (count < 8) return 0;
  for (std::int32_t i = 0;; i = std::min(i + 8, count - 8)) {
    __m256 e = _mm256_setzero_ps(), o = e;
    for (std::int32_t t = 0; t < kPairs2 / 2; ++t) {
      const __m256 c0 = _mm256_set1_ps(kStage2[static_cast<std::size_t>(2 * t)]);
      const __m256 c1 = _mm256_set1_ps(kStage2[static_cast<std::size_t>(2 * t + 1)]);
      e = _mm256_add_ps(e, _mm256_mul_ps(c0, _mm256_add_ps(_mm256_loadu_ps(x + i - t),
                                                           _mm256_loadu_ps(mid + i + t))));
      o = _mm256_add_ps(o, _mm256_mul_ps(c0, _mm256_add_ps(_mm256_loadu_ps(mid + i - t),
                                                           _mm256_loadu_ps(x + i + t + 1))));
      e = _mm256_add_ps(e, _mm256_mul_ps(c1, _mm256_add_ps(_mm256_loadu_ps(mid + i - t - 1),
                                                           _mm256_loadu_ps(x + i + t + 1))));
      o = _mm256_add_ps(o, _mm256_mul_ps(c1, _mm256_add_ps(_mm256_loadu_ps(x + i - t),
                                                           _mm256_loadu_ps(mid + i + t + 1))));
    }
    _mm256_storeu_ps(quarter + i, e);
    _mm256_storeu_ps(three + i, o);
    if (i + 8 == count) return count;
  }
}
#endif

void quarters(const float* x, const float* mid, std::int32_t count, float* quarter,
              float* three) noexcept {
  std::int32_t i = 0;
#if QORV_SSE2
  if (kAvx2) i = quartersAvx2(x, mid, count, quarter, three);
  for (; i + 4 <= count; i += 4) {
    __m128 e = _mm_setzero_ps(), o = e;
    for (std::int32_t t = 0; t < kPairs2 / 2; ++t) {
      const __m128 c0 = _mm_set1_ps(kStage2[static_cast<std::size_t>(2 * t)]);
      const __m128 c1 = _mm_set1_ps(kStage2[static_cast<std::size_t>(2 * t + 1)]);
      e = _mm_add_ps(
          e, _mm_mul_ps(c0, _mm_add_ps(_mm_loadu_ps(x + i - t), _mm_loadu_ps(mid + i + t))));
      o = _mm_add_ps(
          o, _mm_mul_ps(c0, _mm_add_ps(_mm_loadu_ps(mid + i - t), _mm_loadu_ps(x + i + t + 1))));
      e = _mm_add_ps(e, _mm_mul_ps(c1, _mm_add_ps(_mm_loadu_ps(mid + i - t - 1),
                                                  _mm_loadu_ps(x + i + t + 1))));
      o = _mm_add_ps(
          o, _mm_mul_ps(c1, _mm_add_ps(_mm_loadu_ps(x + i - t), _mm_loadu_ps(mid + i + t + 1))));
    }
    _mm_storeu_ps(quarter + i, e);
    _mm_storeu_ps(three + i, o);
  }
#endif
  for (; i < count; ++i) {
    quarter[i] = quarterAt(x, mid, i);
    three[i] = threeAt(x, mid, i);
  }
}

#if QORV_SSE2
#define QORV_TARGET_AVX2 __attribute__((target("avx2"), always_inline)) inline

QORV_TARGET_AVX2 __m256 mag8(__m256 v) noexcept {
  return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
}

// The magnitude of the 8x midpoint after g[t], as refined() sums it.
QORV_TARGET_AVX2 __m256 mid8At(const __m256* g, int t) noexcept {
  static_assert(kPairs3 == 3, "the 8x sums are spelled out");
  __m256 acc = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_set1_ps(kStage3[0]),
                                                                _mm256_add_ps(g[t], g[t + 1])));
  acc = _mm256_add_ps(acc,
                      _mm256_mul_ps(_mm256_set1_ps(kStage3[1]), _mm256_add_ps(g[t - 1], g[t + 2])));
  return mag8(_mm256_add_ps(
      acc, _mm256_mul_ps(_mm256_set1_ps(kStage3[2]), _mm256_add_ps(g[t - 2], g[t + 3]))));
}

// v3 .. v6 by the last of points 4 .. 6 equal to the largest (3 where none).
QORV_TARGET_AVX2 __m256 atTop(__m256 e4, __m256 e5, __m256 e6, __m256 v3, __m256 v4, __m256 v5,
                              __m256 v6) noexcept {
  return _mm256_blendv_ps(_mm256_blendv_ps(_mm256_blendv_ps(v3, v4, e4), v5, e5), v6, e6);
}

// Eight intervals' grid peaks at once, refined where they hold one: the same
// choices as refined() below made with masks, and the same sums in the same
// order in every lane, so the bits are those of the scalar refinement.
// Returns the intervals done.
__attribute__((target("avx2"))) std::int32_t gridPeaksAvx2(const float* x, const float* quarter,
                                                           const float* half, const float* three,
                                                           std::int32_t count, float refineAbove,
                                                           float* peaks) noexcept {
  const __m256 above = _mm256_set1_ps(refineAbove);
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 xi = _mm256_loadu_ps(x + i), qi = _mm256_loadu_ps(quarter + i),
                 hi = _mm256_loadu_ps(half + i), ti = _mm256_loadu_ps(three + i);
    const __m256 largest =
        _mm256_max_ps(_mm256_max_ps(mag8(xi), mag8(qi)), _mm256_max_ps(mag8(hi), mag8(ti)));
    const __m256 x1 = _mm256_loadu_ps(x + i + 1), t0 = _mm256_loadu_ps(three + i - 1);
    const __m256 top = _mm256_and_ps(_mm256_cmp_ps(largest, mag8(t0), _CMP_GE_OQ),
                                     _mm256_cmp_ps(largest, mag8(x1), _CMP_GE_OQ));
    const __m256 over = _mm256_and_ps(top, _mm256_cmp_ps(largest, above, _CMP_GT_OQ));
    if (_mm256_testz_ps(over, over)) {
      _mm256_storeu_ps(peaks + i, largest);
      continue;
    }
    // g[t] as in refined(): 4x point 4i - 3 + t.
    const __m256 g[10] = {
        _mm256_loadu_ps(quarter + i - 1), _mm256_loadu_ps(half + i - 1), t0, xi, qi, hi, ti, x1,
        _mm256_loadu_ps(quarter + i + 1), _mm256_loadu_ps(half + i + 1)};
    // top: the last of points 3 .. 6 equal to the largest.
    const __m256 e4 = _mm256_cmp_ps(mag8(g[4]), largest, _CMP_EQ_OQ);
    const __m256 e5 = _mm256_cmp_ps(mag8(g[5]), largest, _CMP_EQ_OQ);
    const __m256 e6 = _mm256_cmp_ps(mag8(g[6]), largest, _CMP_EQ_OQ);
    const __m256 m2 = mid8At(g, 2), m3 = mid8At(g, 3), m4 = mid8At(g, 4), m5 = mid8At(g, 5),
                 m6 = mid8At(g, 6);
    const __m256 before = atTop(e4, e5, e6, m2, m3, m4, m5),
                 after = atTop(e4, e5, e6, m3, m4, m5, m6);
    const __m256 outer0 = atTop(e4, e5, e6, mag8(g[2]), mag8(g[3]), mag8(g[4]), mag8(g[5]));
    const __m256 outer1 = atTop(e4, e5, e6, mag8(g[4]), mag8(g[5]), mag8(g[6]), mag8(g[7]));
    const __m256 first = _mm256_and_ps(_mm256_cmp_ps(before, largest, _CMP_GT_OQ),
                                       _mm256_cmp_ps(before, after, _CMP_GE_OQ));
    const __m256 second = _mm256_andnot_ps(first, _mm256_cmp_ps(after, largest, _CMP_GT_OQ));
    // The three points refine() fits, as the branches choose them.
    __m256 a = _mm256_blendv_ps(before, largest, second);
    a = _mm256_blendv_ps(a, outer0, first);
    __m256 b = _mm256_blendv_ps(largest, after, second);
    b = _mm256_blendv_ps(b, before, first);
    __m256 c = _mm256_blendv_ps(after, outer1, second);
    c = _mm256_blendv_ps(c, largest, first);
    // refine(a, b, c).
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 fit = _mm256_andnot_ps(
        _mm256_or_ps(_mm256_cmp_ps(b, a, _CMP_LT_OQ), _mm256_cmp_ps(b, c, _CMP_LT_OQ)),
        _mm256_cmp_ps(b, zero, _CMP_GT_OQ));
    const __m256 bend = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), b), a), c);
    const __m256 rise = _mm256_sub_ps(c, a), rise2 = _mm256_mul_ps(rise, rise);
    const __m256 parabola =
        _mm256_add_ps(b, _mm256_div_ps(rise2, _mm256_mul_ps(_mm256_set1_ps(8.0f), bend)));
    __m256 best = _mm256_blendv_ps(b, parabola, _mm256_cmp_ps(bend, zero, _CMP_GT_OQ));
    const __m256 cosine =
        _mm256_div_ps(_mm256_add_ps(a, c), _mm256_mul_ps(_mm256_set1_ps(2.0f), b));
    const __m256 sine = _mm256_and_ps(_mm256_cmp_ps(cosine, _mm256_set1_ps(0.7f), _CMP_GE_OQ),
                                      _mm256_cmp_ps(cosine, one, _CMP_LT_OQ));
    const __m256 amplitude = _mm256_sqrt_ps(_mm256_add_ps(
        _mm256_mul_ps(b, b),
        _mm256_div_ps(rise2, _mm256_mul_ps(_mm256_set1_ps(4.0f),
                                           _mm256_sub_ps(one, _mm256_mul_ps(cosine, cosine))))));
    best = _mm256_blendv_ps(best, _mm256_max_ps(amplitude, best), sine);
    const __m256 refinedPeak = _mm256_blendv_ps(b, best, fit);
    _mm256_storeu_ps(peaks + i, _mm256_blendv_ps(largest, refinedPeak, over));
  }
  return i;
}
#undef QORV_TARGET_AVX2
#endif

template <bool Regrouped, std::size_t P1>
void pass(const std::array<float, P1>& stage1, const float* x, std::int32_t count,
          float refineAbove, float* peaks) noexcept {
  // Interval i's grid: x[i], quarter[i], half[i], three[i] (the 4x points
  // from x[i] on), for i in -1 .. count; half for -kLead .. count - 1 + kLead.
  constexpr std::int32_t kXs = kSub + 2 * kLead;
  float midRow[kXs];
  float quarterRow[kSub + 2], threeRow[kSub + 2];
  halfband<P1, Regrouped>(x - kLead, count + 2 * kLead, stage1, midRow);
  const float* half = midRow + kLead;
  quarters(x - 1, half - 1, count + 2, quarterRow, threeRow);
  const float* quarter = quarterRow + 1;
  const float* three = threeRow + 1;
  // Around interval i's grid, g[t] is 4x point 4i - 3 + t (t in 0 .. 9;
  // x[i] is t = 3). The 8x midpoints after g[t] are the same sums as the 4x
  // ones, over stage 3.
  auto refined = [&](std::int32_t i, float largest) {
    const float g[10] = {quarter[i - 1], half[i - 1], three[i - 1], x[i],           quarter[i],
                         half[i],        three[i],    x[i + 1],     quarter[i + 1], half[i + 1]};
    auto mid8 = [&](std::int32_t t) {
      float acc = 0.0f;
      for (std::int32_t k = 0; k < kPairs3; ++k)
        acc = acc + kStage3[static_cast<std::size_t>(k)] * (g[t - k] + g[t + 1 + k]);
      return acc;
    };
    std::int32_t top = 3;
    for (std::int32_t t = 4; t <= 6; ++t)
      if (std::fabs(g[t]) == largest) top = t;
    const float before = std::fabs(mid8(top - 1)), after = std::fabs(mid8(top));
    if (before > largest && before >= after) return refine(std::fabs(g[top - 1]), before, largest);
    if (after > largest) return refine(largest, after, std::fabs(g[top + 1]));
    return refine(before, largest, after);
  };
  std::int32_t i = 0;
#if QORV_SSE2
  using simd::magnitude;
  if (kAvx2) i = gridPeaksAvx2(x, quarter, half, three, count, refineAbove, peaks);
  for (; i + 4 <= count; i += 4) {
    const __m128 largest = _mm_max_ps(
        _mm_max_ps(magnitude(_mm_loadu_ps(x + i)), magnitude(_mm_loadu_ps(quarter + i))),
        _mm_max_ps(magnitude(_mm_loadu_ps(half + i)), magnitude(_mm_loadu_ps(three + i))));
    _mm_storeu_ps(peaks + i, largest);
    // Only an interval whose largest point is a local maximum holds a peak
    // to refine: else the grid rises into (or falls from) a neighbour,
    // which holds it.
    const __m128 before = magnitude(_mm_loadu_ps(three + i - 1));
    const __m128 after = magnitude(_mm_loadu_ps(x + i + 1));
    const __m128 top = _mm_and_ps(_mm_cmpge_ps(largest, before), _mm_cmpge_ps(largest, after));
    int over = _mm_movemask_ps(_mm_and_ps(top, _mm_cmpgt_ps(largest, _mm_set1_ps(refineAbove))));
    while (over) {
      const int k = simd::lowest(over);
      over &= over - 1;
      peaks[i + k] = refined(i + k, peaks[i + k]);
    }
  }
#endif
  for (; i < count; ++i) {
    const float largest = std::max(std::max(std::fabs(x[i]), std::fabs(quarter[i])),
                                   std::max(std::fabs(half[i]), std::fabs(three[i])));
    const bool top = largest >= std::fabs(three[i - 1]) && largest >= std::fabs(x[i + 1]);
    peaks[i] = top && largest > refineAbove ? refined(i, largest) : largest;
  }
}

}  // namespace

void intervalPeaks(const float* x, std::int32_t count, float refineAbove, float* peaks) noexcept {
  for (std::int32_t at = 0; at < count; at += kSub)
    pass<false>(kStage1, x + at, std::min(kSub, count - at), refineAbove, peaks + at);
}

void shortIntervalPeaks(const float* x, std::int32_t count, float refineAbove,
                        float* peaks) noexcept {
  for (std::int32_t at = 0; at < count; at += kSub)
    pass<true>(kShortStage1, x + at, std::min(kSub, count - at), refineAbove, peaks + at);
}

void Meter::reset() noexcept {
  buffer.fill(0.0f);
  filled = kHistory;
  largest = 0.0f;
}

void Meter::run(std::int32_t count) noexcept {
  float peaks[kChunk];
  // Only a point that may beat the largest so far is worth refining.
  intervalPeaks(buffer.data() + kBefore, count, largest * 0.9f, peaks);
  for (std::int32_t i = 0; i < count; ++i) largest = std::max(largest, peaks[i]);
  std::copy(buffer.begin() + count, buffer.begin() + count + kHistory, buffer.begin());
  filled = kHistory;
}

void Meter::process(const float* x, std::int32_t n) noexcept {
  for (std::int32_t i = 0; i < n; ++i) {
    const float v = x[i];
    buffer[static_cast<std::size_t>(filled++)] = v == v ? std::clamp(v, -65536.0f, 65536.0f) : 0.0f;
    if (filled == kHistory + kChunk) run(kChunk);
  }
}

void Meter::finish() noexcept {
  for (std::int32_t i = 0; i < kAfter; ++i) {
    buffer[static_cast<std::size_t>(filled++)] = 0.0f;
    if (filled == kHistory + kChunk) run(kChunk);
  }
  if (filled > kHistory) run(filled - kHistory);
}

}  // namespace qorv::engine::truepeak
