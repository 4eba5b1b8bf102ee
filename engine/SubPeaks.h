// Secondary peaks on either side of a segment's main peak, and the raised
// gain of the region beyond each one's dip.
#pragma once

#include <cstdint>

namespace qorv::engine {

// A region beside the peak and the gain its sub-peak allows (TargetGain, or
// the gain that brings the sub-peak to full scale). Left of the peak the
// region is first .. bound - 1 (bound is LSubEnd), right of it bound .. end - 1
// (bound is RSubBegin + 1); no region leaves it empty: bound == first on the
// left, bound == end on the right.
struct Region {
  std::int32_t bound;
  float gain;
};

namespace detail {
// i is the segment's first index, P its peak, p the clipped peak value, e its
// end.
Region searchLeft(const float* x, std::int32_t i, std::int32_t P, float p,
                  float TargetGain) noexcept;
Region searchRight(const float* x, std::int32_t P, std::int32_t e, float p,
                   float TargetGain) noexcept;
}  // namespace detail

// The searches of the segment first .. end - 1 with its peak at PeakPos and
// the clipped peak value PeakVal (0, or at least about 2^-25 in magnitude, as
// the body gives it). end may equal PeakPos when the peak is the next
// segment's first sample. A region needs a rise and a dip beside a peak
// above 0: three samples before the peak, or three after it within the
// segment; most segments of noise have fewer, and are settled here.
inline Region leftRegion(const float* x, std::int32_t first, std::int32_t PeakPos, float PeakVal,
                         float TargetGain) noexcept {
  if (PeakPos - first < 3 || !(PeakVal != 0.0f)) return {first, TargetGain};
  return detail::searchLeft(x, first, PeakPos, PeakVal, TargetGain);
}
inline Region rightRegion(const float* x, std::int32_t PeakPos, std::int32_t end, float PeakVal,
                          float TargetGain) noexcept {
  if (end - PeakPos < 4 || !(PeakVal != 0.0f)) return {end, TargetGain};
  return detail::searchRight(x, PeakPos, end, PeakVal, TargetGain);
}

}  // namespace qorv::engine
