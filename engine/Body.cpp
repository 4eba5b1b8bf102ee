#include "Body.h"

#include <cmath>

#include "Levels.h"
#include "PeakGain.h"
#include "SignRun.h"
#include "SubPeaks.h"

namespace qorv {

namespace {

// A ramp position: a quotient of two indices, in double, stored as float.
float position(std::int64_t num, std::int64_t den) noexcept {
  return static_cast<float>(static_cast<double>(num) / static_cast<double>(den));
}

}  // namespace

// Legend: CurrentM ends the current segment (exclusive), PreviousM is its
// first index (0 for the first segment), PeakPos/PeakVal its peak,
// PreviousPeakPos/PreviousGain those of the segment before.
float processBody(const float* x, float* out, std::int32_t n, std::int32_t FirstM,
                  float TargetGain) noexcept {
  std::int32_t CurrentM = 0, PreviousM = 0, PeakPos = 0, PreviousPeakPos = 0;
  float CurrentGain = 1.0f, PreviousGain = 1.0f;
  SubPeaks s;
  int segment = 0;
  for (std::int32_t i = FirstM; i < n; ++i) {
    if (i >= CurrentM) {
      ++segment;
      if (segment >= 3 && PreviousGain > CurrentGain) {
        // The falling gain is taken out over the previous segment's tail,
        // scaling what was already written.
        const std::int64_t span = static_cast<std::int64_t>(PreviousM) - PreviousPeakPos + 1;
        for (std::int32_t j = PreviousM; j > PreviousPeakPos; --j) {
          const float t =
              clip(position(static_cast<std::int64_t>(j) - PreviousPeakPos + 1, span), 0.0f, 1.0f);
          const float g = hermite(t, PreviousGain, 0.0f, CurrentGain, 0.0f);
          out[j] = static_cast<float>(static_cast<double>(out[j]) * static_cast<double>(g) /
                                      static_cast<double>(PreviousGain));
        }
      }
      PreviousGain = CurrentGain;
      PreviousPeakPos = PeakPos;
      PreviousM = CurrentM;
      CurrentM = signRunEnd(x, i, n);
      // The peak scan takes in the next segment's first sample.
      const std::int32_t last = CurrentM < n - 1 ? CurrentM : n - 1;
      float largest = 0.0f;
      PeakPos = i;
      for (std::int32_t j = i; j <= last; ++j)
        if (std::fabs(x[j]) > largest) {
          largest = std::fabs(x[j]);
          PeakPos = j;
        }
      const float PeakVal = clip(largest > 0.0f ? x[PeakPos] : 0.0f, -1.0f, 1.0f);
      s = findSubPeaks(x, i, CurrentM, PeakPos, PeakVal);
      CurrentGain = peakGain(PeakVal, TargetGain);
      setRegionGains(s, TargetGain);
    }
    float g = CurrentGain;
    if (!(PreviousGain > CurrentGain)) {
      const float t = clip(position(static_cast<std::int64_t>(i) - PreviousM + 1,
                                    static_cast<std::int64_t>(PeakPos) - PreviousM + 1),
                           0.0f, 1.0f);
      g = hermite(t, PreviousGain, 0.0f, CurrentGain, 0.0f);
    }
    g = applyRegionGains(s, i, g);
    out[i] =
        static_cast<float>(static_cast<double>(clip(x[i], -1.0f, 1.0f)) * static_cast<double>(g));
  }
  return CurrentGain;
}

}  // namespace qorv
