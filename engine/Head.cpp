#include "Head.h"

#include <cmath>

#include "Exact.h"
#include "Kernels.h"
#include "Levels.h"
#include "Scan.h"

namespace qorv {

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
  for (std::int32_t j = 0; j < F; ++j) {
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

void processHead(const float* x, float* out, std::int32_t F, float TargetGain,
                 float lastSegmentGain, float lastOutputSample) noexcept {
  if (F <= 0) return;
  const float HeadPeak = clip(scan::largestMagnitude(x, 0, F), 0.0f, 1.0f);
  // Compared unrounded, unlike the body's segment gains.
  const float HeadGain = static_cast<double>(HeadPeak) * static_cast<double>(TargetGain) < 1.0
                             ? TargetGain
                             : static_cast<float>(1.0 / static_cast<double>(HeadPeak));

  // The output samples are the scratch: x[j] is read before out[j] is
  // written, and nothing reads x[j] afterwards.
  float* scratch = out;
  float HeadMax;
  if (exact::plainGains(lastSegmentGain, HeadGain) && F <= exact::kExactInFloat) {
    // A positive ramp keeps each sample's sign, and the head is one sign
    // run: the signed value of largest magnitude has the run's sign.
    const float largest = kernel::headRamp(x, scratch, F, lastSegmentGain, HeadGain);
    HeadMax = x[0] >= 0.0f ? largest : -largest;
  } else {
    HeadMax = literalRamp(x, scratch, F, lastSegmentGain, HeadGain);
  }
  if (HeadMax > 1.0f || HeadMax < -1.0f) foldBack(scratch, F, HeadMax, lastOutputSample);
}

}  // namespace qorv
