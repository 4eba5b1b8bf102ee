#include "SubPeaks.h"

#include <cmath>
#include <initializer_list>

#include "Levels.h"
#include "PeakGain.h"

namespace qorv {

namespace {

float nextThreshold(float Threshold, double step, float p) noexcept {
  return static_cast<float>(static_cast<double>(Threshold) + step * static_cast<double>(p) / 8.0);
}

void searchLeft(const float* x, std::int32_t i, std::int32_t P, float p, SubPeaks& s) noexcept {
  s.LSubPeakPos = 0;
  const float limit = std::fabs(p);
  for (const double step : {1.0, -1.0}) {
    s.LSubPeakVal = 0.0f;
    float Threshold = static_cast<float>(static_cast<double>(p) / 2.0);
    while (s.LSubPeakPos == 0 && std::fabs(Threshold) < limit) {
      const float level = std::fabs(Threshold);
      std::int32_t LSubBegin = i;
      for (std::int32_t j = i + 1; j < P; ++j)
        if (std::fabs(x[j]) > level) {
          LSubBegin = j;
          break;
        }
      std::int32_t LSubEnd = i;
      for (std::int32_t j = P - 1; j >= i; --j)
        if (std::fabs(x[j]) < level) {
          LSubEnd = j;
          break;
        }
      s.LSubEnd = LSubEnd;
      if (LSubBegin < LSubEnd && LSubEnd < P - 1) {
        float best = 0.0f;
        for (std::int32_t j = i; j < LSubEnd; ++j)
          if (std::fabs(x[j]) > best) {
            best = std::fabs(x[j]);
            s.LSubPeakVal = x[j];
            s.LSubPeakPos = j;
          }
      }
      Threshold = nextThreshold(Threshold, step, p);
    }
    s.LSubPeakVal = clip(s.LSubPeakVal, -1.0f, 1.0f);
    if (s.LSubPeakPos != 0) return;
  }
}

void searchRight(const float* x, std::int32_t P, std::int32_t e, float p, SubPeaks& s) noexcept {
  s.RSubPeakPos = 0;
  const float limit = std::fabs(p);
  for (const double step : {1.0, -1.0}) {
    s.RSubPeakVal = 0.0f;
    float Threshold = static_cast<float>(static_cast<double>(p) / 2.0);
    while (s.RSubPeakPos == 0 && std::fabs(Threshold) < limit) {
      const float level = std::fabs(Threshold);
      std::int32_t RSubBegin = P;
      for (std::int32_t j = P + 1; j < e; ++j)
        if (std::fabs(x[j]) < level) {
          RSubBegin = j;
          break;
        }
      std::int32_t RSubEnd = P;
      for (std::int32_t j = e - 1; j >= P; --j)
        if (std::fabs(x[j]) > level) {
          RSubEnd = j;
          break;
        }
      s.RSubBegin = RSubBegin;
      if (RSubBegin > P + 1 && RSubEnd > RSubBegin) {
        float best = 0.0f;
        for (std::int32_t j = RSubBegin; j < e; ++j)
          if (std::fabs(x[j]) > best) {
            best = std::fabs(x[j]);
            s.RSubPeakVal = x[j];
            s.RSubPeakPos = j;
          }
      }
      Threshold = nextThreshold(Threshold, step, p);
    }
    s.RSubPeakVal = clip(s.RSubPeakVal, -1.0f, 1.0f);
    if (s.RSubPeakPos != 0) return;
  }
}

}  // namespace

SubPeaks findSubPeaks(const float* x, std::int32_t first, std::int32_t end, std::int32_t PeakPos,
                      float PeakVal) noexcept {
  SubPeaks s;
  searchLeft(x, first, PeakPos, PeakVal, s);
  searchRight(x, PeakPos, end, PeakVal, s);
  return s;
}

void setRegionGains(SubPeaks& s, float TargetGain) noexcept {
  s.LSubRealGain = peakGain(s.LSubPeakVal, TargetGain);
  s.RSubRealGain = peakGain(s.RSubPeakVal, TargetGain);
}

}  // namespace qorv
