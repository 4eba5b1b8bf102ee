#include "Head.h"

#include <cmath>

#include "Levels.h"

namespace qorv {

void processHead(const float* x, float* out, std::int32_t F, float TargetGain,
                 float lastSegmentGain, float lastOutputSample) noexcept {
  if (F <= 0) return;
  const double span = static_cast<double>(F);
  auto position = [span](std::int32_t j) {
    return static_cast<float>(static_cast<double>(j) / span);
  };

  float HeadPeak = 0.0f;
  for (std::int32_t j = 0; j < F; ++j)
    if (std::fabs(x[j]) > HeadPeak) HeadPeak = std::fabs(x[j]);
  HeadPeak = clip(HeadPeak, 0.0f, 1.0f);
  // Compared unrounded, unlike the body's segment gains.
  const float HeadGain = static_cast<double>(HeadPeak) * static_cast<double>(TargetGain) < 1.0
                             ? TargetGain
                             : static_cast<float>(1.0 / static_cast<double>(HeadPeak));

  // The output samples are the scratch: x[j] is read before out[j] is
  // written, and nothing reads x[j] afterwards.
  float* scratch = out;
  float HeadMax = 0.0f;
  for (std::int32_t j = 0; j < F; ++j) {
    const float HeadRamp = hermite(position(j), lastSegmentGain, 0.0f, HeadGain, 0.0f);
    scratch[j] = static_cast<float>(static_cast<double>(clip(x[j], -1.0f, 1.0f)) *
                                    static_cast<double>(HeadRamp));
    if (std::fabs(scratch[j]) > std::fabs(HeadMax)) HeadMax = scratch[j];
  }

  if (HeadMax > 1.0f) {
    for (std::int32_t j = 0; j < F; ++j) {
      const float c = hermite(position(j), lastOutputSample, 0.0f, 0.0f, 0.0f);
      if (c < scratch[j]) {
        const float oneMinusC = static_cast<float>(1.0 - static_cast<double>(c));
        scratch[j] = static_cast<float>(
            static_cast<double>(c) + (static_cast<double>(scratch[j]) - static_cast<double>(c)) *
                                         static_cast<double>(oneMinusC) /
                                         (static_cast<double>(HeadMax) - static_cast<double>(c)));
      }
    }
  } else if (HeadMax < -1.0f) {
    for (std::int32_t j = 0; j < F; ++j) {
      const float c = hermite(position(j), lastOutputSample, 0.0f, 0.0f, 0.0f);
      if (c > scratch[j]) {
        const float cPlusOne = static_cast<float>(static_cast<double>(c) + 1.0);
        scratch[j] = static_cast<float>(
            static_cast<double>(c) + (static_cast<double>(scratch[j]) - static_cast<double>(c)) *
                                         static_cast<double>(cPlusOne) /
                                         (static_cast<double>(c) - static_cast<double>(HeadMax)));
      }
    }
  }
}

}  // namespace qorv
