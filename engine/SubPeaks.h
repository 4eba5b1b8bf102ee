// Secondary peaks on either side of a segment's main peak, and the raised
// gain of the region beyond each one's dip.
#pragma once

#include <cstdint>

namespace qorv {

struct SubPeaks {
  std::int32_t LSubPeakPos = 0;  // 0: no left region
  std::int32_t LSubEnd = 0;      // the left region is first .. LSubEnd - 1
  float LSubPeakVal = 0.0f;
  float LSubRealGain = 0.0f;
  std::int32_t RSubPeakPos = 0;  // 0: no right region
  std::int32_t RSubBegin = 0;    // the right region is RSubBegin + 1 .. end - 1
  float RSubPeakVal = 0.0f;
  float RSubRealGain = 0.0f;
};

// The searches of the segment first .. end - 1 with its peak at PeakPos and
// the clipped peak value PeakVal (end may equal PeakPos when the peak is the
// next segment's first sample); a side not asked for is left empty. Without
// positions a region's sub-peak position is only a mark (the region's first
// index) and its value the clipped magnitude: all its gain needs.
SubPeaks findSubPeaks(const float* x, std::int32_t first, std::int32_t end, std::int32_t PeakPos,
                      float PeakVal, bool searchLeft = true, bool searchRight = true,
                      bool positions = true) noexcept;

// The region gains, once the segment's gain is known.
void setRegionGains(SubPeaks& s, float TargetGain) noexcept;

// Sample i's gain g, raised where a region's gain is larger.
inline float applyRegionGains(const SubPeaks& s, std::int32_t i, float g) noexcept {
  if (s.LSubRealGain > g && s.LSubPeakPos > 0 && i < s.LSubEnd) g = s.LSubRealGain;
  if (s.RSubRealGain > g && s.RSubPeakPos > 0 && i > s.RSubBegin) g = s.RSubRealGain;
  return g;
}

}  // namespace qorv
