#include "Head.h"

#include <cmath>

#include "Exact.h"
#include "Kernels.h"
#include "Levels.h"
#include "Scan.h"
#include "Simd.h"

namespace qorv::engine {

namespace {

// Folds the scratch back below full scale (HeadMax > 1) or above it
// (HeadMax < -1), relative to the curve c from lastOutputSample down to 0.
// c is hermite(t, lastOutputSample, 0, 0, 0): h00 times lastOutputSample
// plus three zeros, which leave a non-zero sum as it is; when the product is
// zero its sign may differ, which no step below can tell (a zero c is never
// folded against, and it adds nothing to a non-zero fold).
void foldBack(float* scratch, std::int32_t F, float HeadMax, float lastOutputSample) noexcept {
  const bool exactPositions = F <= exact::kExactInFloat;
  const float spanF = static_cast<float>(F);
  const double span = static_cast<double>(F);
  const double M = static_cast<double>(HeadMax), L = static_cast<double>(lastOutputSample);
  std::int32_t j = 0;
#if QORV_SSE2
  if (exactPositions) {
    // The same steps on two double lanes at a time, each an IEEE operation
    // rounded like its scalar twin; every lane is computed and the fold
    // kept only where the sample lies beyond the curve.
    const __m128 S4 = _mm_set1_ps(spanF);
    const __m128d Md = _mm_set1_pd(M), Ld = _mm_set1_pd(L), one = _mm_set1_pd(1.0);
    const __m128d two = _mm_set1_pd(2.0), three = _mm_set1_pd(3.0);
    const bool above = HeadMax > 1.0f;
    auto fold2 = [&](__m128 t, __m128 s) {  // lanes 0 and 1 of t and s
      const __m128d T = _mm_cvtps_pd(t);
      const __m128d t2 = _mm_mul_pd(T, T);
      const __m128d h00 =
          _mm_add_pd(_mm_sub_pd(_mm_mul_pd(two, _mm_mul_pd(t2, T)), _mm_mul_pd(three, t2)), one);
      const __m128 c = _mm_cvtpd_ps(_mm_mul_pd(h00, Ld));
      const __m128d C = _mm_cvtps_pd(c), S = _mm_cvtps_pd(s);
      __m128 r, fold;
      if (above) {
        const __m128d oneMinusC = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_sub_pd(one, C)));
        r = _mm_cvtpd_ps(
            _mm_add_pd(C, _mm_div_pd(_mm_mul_pd(_mm_sub_pd(S, C), oneMinusC), _mm_sub_pd(Md, C))));
        fold = _mm_cmplt_ps(c, s);
      } else {
        const __m128d cPlusOne = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(C, one)));
        r = _mm_cvtpd_ps(
            _mm_add_pd(C, _mm_div_pd(_mm_mul_pd(_mm_sub_pd(S, C), cPlusOne), _mm_sub_pd(C, Md))));
        fold = _mm_cmpgt_ps(c, s);
      }
      return _mm_or_ps(_mm_and_ps(fold, r), _mm_andnot_ps(fold, s));
    };
    __m128 num = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    for (; j + 4 <= F; j += 4) {
      const __m128 t = _mm_div_ps(num, S4);
      const __m128 s = _mm_loadu_ps(scratch + j);
      const __m128 lo = fold2(t, s);
      const __m128 hi = fold2(_mm_movehl_ps(t, t), _mm_movehl_ps(s, s));
      _mm_storeu_ps(scratch + j, _mm_movelh_ps(lo, hi));
      num = _mm_add_ps(num, _mm_set1_ps(4.0f));
    }
  }
#endif
  for (; j < F; ++j) {
    const float t = exactPositions ? static_cast<float>(j) / spanF
                                   : static_cast<float>(static_cast<double>(j) / span);
    const double T = static_cast<double>(t);
    const double t2 = T * T;
    const double h00 = 2.0 * (t2 * T) - 3.0 * t2 + 1.0;
    const float c = static_cast<float>(h00 * L);
    const double C = static_cast<double>(c), S = static_cast<double>(scratch[j]);
    if (HeadMax > 1.0f) {
      if (c < scratch[j]) {
        const float oneMinusC = static_cast<float>(1.0 - C);
        scratch[j] = static_cast<float>(C + (S - C) * static_cast<double>(oneMinusC) / (M - C));
      }
    } else if (c > scratch[j]) {
      const float cPlusOne = static_cast<float>(C + 1.0);
      scratch[j] = static_cast<float>(C + (S - C) * static_cast<double>(cPlusOne) / (C - M));
    }
  }
}

// The ramp and HeadMax by the literal steps, for gains the fast kernel does
// not take (zero, negative or not finite).
float literalRamp(const float* x, float* scratch, std::int32_t F, float p0, float p1) noexcept {
  const double span = static_cast<double>(F);
  float HeadMax = 0.0f;
  for (std::int32_t j = 0; j < F; ++j) {
    const float t = static_cast<float>(static_cast<double>(j) / span);
    const float HeadRamp = hermite(t, p0, 0.0f, p1, 0.0f);
    scratch[j] = static_cast<float>(static_cast<double>(clip(x[j], -1.0f, 1.0f)) *
                                    static_cast<double>(HeadRamp));
    if (std::fabs(scratch[j]) > std::fabs(HeadMax)) HeadMax = scratch[j];
  }
  return HeadMax;
}

}  // namespace

void processHead(const float* x, float* out, std::int32_t F, float largest, float TargetGain,
                 float lastSegmentGain, float lastOutputSample) noexcept {
  if (F <= 0) return;
  const float HeadGain = headGain(largest, TargetGain);

  // The output samples are the scratch: x[j] is read before out[j] is
  // written, and nothing reads x[j] afterwards. So the run's sign is taken
  // first: in place, out[0] (a tiny negative x[0] clips to +0.0) is no
  // longer x[0].
  const bool negativeRun = !(x[0] >= 0.0f);
  float* scratch = out;
  float HeadMax;
  if (exact::plainGains(lastSegmentGain, HeadGain) && F <= exact::kExactInFloat) {
    // A positive ramp keeps each sample's sign, and the head is one sign
    // run: the signed value of largest magnitude has the run's sign.
    const float largest = kernel::headRamp(x, scratch, F, lastSegmentGain, HeadGain);
    HeadMax = negativeRun ? -largest : largest;
  } else {
    HeadMax = literalRamp(x, scratch, F, lastSegmentGain, HeadGain);
  }
  if (HeadMax > 1.0f || HeadMax < -1.0f) foldBack(scratch, F, HeadMax, lastOutputSample);
}

}  // namespace qorv::engine
