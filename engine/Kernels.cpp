#include "Kernels.h"

#include <cmath>

#include "Exact.h"
#include "Levels.h"
#include "Simd.h"

namespace qorv::engine::kernel {

namespace {

#if QORV_SSE2
// exact::clipUnit and exact::clipPosition on four lanes. minps and maxps
// return their second operand when either is a NaN.
inline __m128 unitDifference(__m128 x) noexcept {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 r =
      _mm_mul_ps(_mm_sub_ps(_mm_add_ps(x, one), _mm_sub_ps(one, x)), _mm_set1_ps(0.5f));
  return _mm_min_ps(one, r);
}
inline __m128 clipUnit4(__m128 x) noexcept {
  return _mm_max_ps(_mm_set1_ps(-1.0f), unitDifference(x));
}
inline __m128 clipPosition4(__m128 t) noexcept {
  return _mm_max_ps(_mm_setzero_ps(), unitDifference(t));
}

// exact::ramp on two lanes.
inline __m128d ramp2(__m128d t, __m128d p0, __m128d p1) noexcept {
  const __m128d t2 = _mm_mul_pd(t, t);
  const __m128d t3 = _mm_mul_pd(t2, t);
  const __m128d d = _mm_sub_pd(_mm_mul_pd(_mm_set1_pd(2.0), t3), _mm_mul_pd(_mm_set1_pd(3.0), t2));
  const __m128d h00 = _mm_add_pd(d, _mm_set1_pd(1.0));
  return _mm_sub_pd(_mm_mul_pd(h00, p0), _mm_mul_pd(d, p1));
}

// exact::ramp on four float positions, rounded to four float gains.
inline __m128 ramp4(__m128 t, __m128d p0, __m128d p1) noexcept {
  const __m128 lo = _mm_cvtpd_ps(ramp2(_mm_cvtps_pd(t), p0, p1));
  const __m128 hi = _mm_cvtpd_ps(ramp2(_mm_cvtps_pd(_mm_movehl_ps(t, t)), p0, p1));
  return _mm_movelh_ps(lo, hi);
}

#endif

// The gain of the literal steps, for any end values and spans.
inline float literalGain(std::int64_t num, std::int64_t span, float p0, float p1) noexcept {
  return hermite(clip(exact::position(num, span), 0.0f, 1.0f), p0, 0.0f, p1, 0.0f);
}

// The fast forms need positive finite gains and positions whose integers
// are floats.
inline bool fastRamp(std::int64_t span, float p0, float p1) noexcept {
  return exact::plainGains(p0, p1) && span <= exact::kExactInFloat && span >= 1;
}

}  // namespace

void detail::constantGainLong(const float* x, float* out, std::int32_t from, std::int32_t to,
                              float gain) noexcept {
#if QORV_SSE2
  if (to - from >= 4) {
    const __m128 G = _mm_set1_ps(gain);
    simd::storeByFours(out, from, to, 0, [&](std::int32_t at, __m128) {
      return _mm_mul_ps(clipUnit4(_mm_loadu_ps(x + at)), G);
    });
    return;
  }
#endif
  for (std::int32_t k = from; k < to; ++k) out[k] = exact::clipUnit(x[k]) * gain;
}

void detail::risingRampLong(const float* x, float* out, std::int32_t from, std::int32_t to,
                            std::int64_t base, std::int64_t span, float p0, float p1, bool raise,
                            float floor) noexcept {
  if (!fastRamp(span, p0, p1)) {
    for (std::int32_t k = from; k < to; ++k) {
      float g = literalGain(k - base + 1, span, p0, p1);
      if (raise && floor > g) g = floor;
      out[k] =
          static_cast<float>(static_cast<double>(clip(x[k], -1.0f, 1.0f)) * static_cast<double>(g));
    }
    return;
  }
  const float spanF = static_cast<float>(span);
  std::int32_t k = from;
#if QORV_SSE2
  const __m128 S = _mm_set1_ps(spanF), F = _mm_set1_ps(floor);
  const __m128d P0 = _mm_set1_pd(static_cast<double>(p0)),
                P1 = _mm_set1_pd(static_cast<double>(p1));
  // Numerators stay below span <= 2^24, so counting them in float is exact.
  auto gains = [&](__m128 num) {
    const __m128 g = ramp4(clipPosition4(_mm_div_ps(num, S)), P0, P1);
    // maxps keeps its second operand unless the first is strictly larger.
    return raise ? _mm_max_ps(F, g) : g;
  };
  if (to - from >= 4) {
    simd::storeByFours(out, from, to, base - 1, [&](std::int32_t at, __m128 num) {
      return _mm_mul_ps(clipUnit4(_mm_loadu_ps(x + at)), gains(num));
    });
    return;
  }
#endif
  for (; k < to; ++k) {
    const float t = static_cast<float>(k - base + 1) / spanF;
    float g = exact::ramp(exact::clipPosition(t), p0, p1);
    if (raise && floor > g) g = floor;
    out[k] = exact::clipUnit(x[k]) * g;
  }
}

void detail::fallingRampLong(float* out, std::int32_t from, std::int32_t to, std::int64_t base,
                             std::int64_t span, float p0, float p1) noexcept {
  const double P0d = static_cast<double>(p0);
  if (!fastRamp(span, p0, p1)) {
    for (std::int32_t j = from; j <= to; ++j) {
      const float g = literalGain(j - base + 1, span, p0, p1);
      out[j] = static_cast<float>(static_cast<double>(out[j]) * static_cast<double>(g) / P0d);
    }
    return;
  }
  const float spanF = static_cast<float>(span);
  std::int32_t j = from;
#if QORV_SSE2
  const __m128 S = _mm_set1_ps(spanF);
  const __m128d P0 = _mm_set1_pd(P0d), P1 = _mm_set1_pd(static_cast<double>(p1));
  auto rescale = [&](__m128 o, __m128 num) {
    const __m128 g = ramp4(clipPosition4(_mm_div_ps(num, S)), P0, P1);
    // out * g is exact in double; the quotient is rounded there, then to float.
    const __m128d lo = _mm_div_pd(_mm_mul_pd(_mm_cvtps_pd(o), _mm_cvtps_pd(g)), P0);
    const __m128d hi = _mm_div_pd(
        _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(o, o)), _mm_cvtps_pd(_mm_movehl_ps(g, g))), P0);
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
  };
  if (to + 1 - from >= 4) {
    simd::storeByFours(out, from, to + 1, base - 1, [&](std::int32_t at, __m128 num) {
      return rescale(_mm_loadu_ps(out + at), num);
    });
    return;
  }
#endif
  for (; j <= to; ++j) {
    const float t = static_cast<float>(j - base + 1) / spanF;
    const float g = exact::ramp(exact::clipPosition(t), p0, p1);
    out[j] = static_cast<float>(static_cast<double>(out[j]) * static_cast<double>(g) / P0d);
  }
}

float headRamp(const float* x, float* out, std::int32_t F, float p0, float p1) noexcept {
  float largest = 0.0f;
  const float spanF = static_cast<float>(F);
  std::int32_t j = 0;
#if QORV_SSE2
  if (F >= 4) {
    // The largest magnitude over what is stored (the last four twice
    // alike); maxps keeps its second operand, M, for a NaN lane.
    __m128 M = _mm_setzero_ps();
    auto noteLargest = [&](__m128 y) {
      M = _mm_max_ps(simd::magnitude(y), M);
      return y;
    };
    if (p0 == p1) {
      // Equal plain end values give the flat curve p0 exactly (the double
      // steps err far less than half a float step from it), as after a block
      // whose last segment had the gain this head has.
      const __m128 G = _mm_set1_ps(p0);
      simd::storeByFours(out, 0, F, 0, [&](std::int32_t at, __m128) {
        return noteLargest(_mm_mul_ps(clipUnit4(_mm_loadu_ps(x + at)), G));
      });
    } else {
      const __m128 S = _mm_set1_ps(spanF);
      const __m128d P0 = _mm_set1_pd(static_cast<double>(p0)),
                    P1 = _mm_set1_pd(static_cast<double>(p1));
      simd::storeByFours(out, 0, F, 0, [&](std::int32_t at, __m128 num) {
        const __m128 gain = ramp4(_mm_div_ps(num, S), P0, P1);
        return noteLargest(_mm_mul_ps(clipUnit4(_mm_loadu_ps(x + at)), gain));
      });
    }
    M = _mm_max_ps(M, _mm_movehl_ps(M, M));
    M = _mm_max_ss(M, _mm_shuffle_ps(M, M, 1));
    return _mm_cvtss_f32(M);
  }
#endif
  for (; j < F; ++j) {
    const float t = static_cast<float>(j) / spanF;
    out[j] = exact::clipUnit(x[j]) * exact::ramp(t, p0, p1);
    if (std::fabs(out[j]) > largest) largest = std::fabs(out[j]);
  }
  return largest;
}

std::int32_t firstFullScale(const float* x, float* out, std::int32_t from, std::int32_t to,
                            float gain) noexcept {
#if QORV_SSE2
  if (to - from >= 4) {
    const __m128 G = _mm_set1_ps(gain), one = _mm_set1_ps(1.0f);
    return simd::firstHit(from, to, [&](std::int32_t at) {
      const __m128 y = _mm_mul_ps(clipUnit4(_mm_loadu_ps(x + at)), G);
      if (out != nullptr) _mm_storeu_ps(out + at, y);
      return _mm_movemask_ps(_mm_cmpge_ps(simd::magnitude(y), one));
    });
  }
#endif
  for (std::int32_t k = from; k < to; ++k) {
    const float y = exact::clipUnit(x[k]) * gain;
    if (out != nullptr) out[k] = y;
    if (std::fabs(y) >= 1.0f) return k;
  }
  return to;
}

}  // namespace qorv::engine::kernel
