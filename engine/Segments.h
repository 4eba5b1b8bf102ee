// The body's segments: scanning one, writing it and the falling gain into
// it. Shared by the block body and the streaming channel, which decide the
// same segments the same way; inline, as they were inside the body.
#pragma once

#include <algorithm>
#include <cstdint>

#include "Exact.h"
#include "Kernels.h"
#include "PeakGain.h"
#include "Scan.h"
#include "SubPeaks.h"

namespace qorv::engine::segment {

// Short names, as in the rules the body follows: x is the input, out the
// output, n sampleFrames, i the first index of the segment at hand. A
// segment runs first .. end - 1, where end (CurrentM) is the next zero
// crossing or n. Its gain rises from PreviousGain (that of the segment
// before, 1.0 for segment 1) to CurrentGain, G, along a ramp counted from
// PreviousM (its first index, or 0 for segment 1) up to its peak PeakPos;
// PeakVal is the peak's value, clipped. A falling gain comes out instead over
// the segment before, after that one's peak, PreviousPeakPos.

struct Segment {
  std::int32_t first = 0;
  std::int32_t end = 0;
  std::int32_t PreviousM = 0;
  std::int32_t PeakPos = 0;
  float PreviousGain = 1.0f;
  float CurrentGain = 1.0f;
  // PeakPos of the segment before, where a falling ramp starts; -1 for
  // segment 1, which has none before it.
  std::int32_t PreviousPeakPos = -1;
  Region left{0, 0.0f};   // first .. left.bound - 1
  Region right{0, 0.0f};  // right.bound .. end - 1
};

// What segment 1 starts from: the body begins at FirstM, with gain 1.0 and no
// segment (PeakPos -1) before it.
inline Segment beforeBody(std::int32_t FirstM) noexcept {
  Segment s;
  s.end = FirstM;
  s.PeakPos = -1;
  return s;
}

// Output samples at a constant gain, gathered over consecutive segments of
// equal gain (as quiet passages give, at TargetGain) and written as one.
// Nothing reads the input or output there until they are written.
class ConstantRun {
 public:
  void add(const float* x, float* out, std::int32_t from, std::int32_t to, float gain) noexcept {
    if (from == to_ && gain == gain_) {
      to_ = to;
      return;
    }
    write(x, out);
    from_ = from;
    to_ = to;
    gain_ = gain;
  }
  void write(const float* x, float* out) noexcept {
    if (from_ < to_) kernel::constantGain(x, out, from_, to_, gain_);
    from_ = to_;
  }

 private:
  std::int32_t from_ = 0, to_ = 0;
  float gain_ = 0.0f;
};

// The segment that starts where `before` ends, with the end and peak its
// scan found: its gain and regions. Reads input from its first index on only.
inline Segment decideSegment(const float* x, const Segment& before, scan::Extent extent,
                             float TargetGain) noexcept {
  const std::int32_t i = before.end;
  Segment s;
  s.first = i;
  s.PreviousGain = before.CurrentGain;
  s.PreviousPeakPos = before.PeakPos;
  // Segment 1's ramp counts from the block's first sample.
  s.PreviousM = before.PeakPos < 0 ? 0 : i;
  // The peak scan takes in the next segment's first sample; a segment with
  // no magnitude above 0 has its peak at its first index and value 0.
  s.end = extent.end;
  s.PeakPos = extent.peak < 0 ? i : extent.peak;
  const float PeakVal = extent.peak < 0 ? 0.0f : exact::clipUnit(x[extent.peak]);
  s.CurrentGain = peakGain(PeakVal, TargetGain);
  // A search pays only where a region can exist, with three samples beside
  // the peak (as in the searches), and could raise a gain: a region only
  // counts where its gain exceeds the sample's own. A segment at TargetGain
  // has TargetGain in its regions too (no sub-peak is louder than the
  // peak), so there only a rising ramp can gain from the left region and
  // nothing from the right one: most quiet segments need no search. The
  // sizes come first: they are what decides most segments of noise.
  const bool atTarget =
      s.CurrentGain == TargetGain && exact::plainGains(s.PreviousGain, s.CurrentGain);
  const bool rising = s.PreviousGain < s.CurrentGain;
  const bool searchLeft = s.PeakPos - i >= 3 && (!atTarget || rising);
  const bool searchRight = s.end - s.PeakPos >= 4 && !atTarget;
  s.left = {i, TargetGain};
  s.right = {s.end, TargetGain};
  if (searchLeft) s.left = leftRegion(x, i, s.PeakPos, PeakVal, TargetGain);
  if (searchRight) s.right = rightRegion(x, s.PeakPos, s.end, PeakVal, TargetGain);
  return s;
}

// The segment that starts where `before` ends: its end, peak, gain and
// regions.
inline Segment scanSegment(const float* x, std::int32_t n, const Segment& before,
                           float TargetGain) noexcept {
  return decideSegment(x, before, scan::segmentExtent(x, before.end, n), TargetGain);
}

// Output samples first .. end - 1: the rising ramp (when the gain rises) up
// to the peak, the segment gain after it, each raised by its region's gain.
// The constant parts join the run.
inline void writeSegment(const float* x, float* out, const Segment& s, ConstantRun& run) noexcept {
  const float G = s.CurrentGain;
  // With ordinary gains an equal gain on both sides gives the flat curve G
  // exactly, and from the peak on the curve is G; other gains (zero or
  // infinite) take the literal steps over the whole segment.
  const bool plain = exact::plainGains(s.PreviousGain, G);
  const bool rising = !(s.PreviousGain > G) && !(s.PreviousGain == G && plain);
  const std::int32_t rampEnd = !rising ? s.first : plain ? std::min(s.PeakPos, s.end) : s.end;
  const std::int64_t span = static_cast<std::int64_t>(s.PeakPos) - s.PreviousM + 1;
  const std::int32_t leftEnd = s.left.bound, rightBegin = s.right.bound;
  if (leftEnd == s.first && rightBegin == s.end) {  // no region
    if (s.first < rampEnd)
      kernel::risingRamp(x, out, s.first, rampEnd, s.PreviousM, span, s.PreviousGain, G, false,
                         0.0f);
    if (rampEnd < s.end) run.add(x, out, rampEnd, s.end, G);
    return;
  }

  auto piece = [&](std::int32_t from, std::int32_t to, bool raise, float floor) {
    const std::int32_t split = std::clamp(rampEnd, from, to);
    if (from < split)
      kernel::risingRamp(x, out, from, split, s.PreviousM, span, s.PreviousGain, G, raise, floor);
    if (split < to) run.add(x, out, split, to, raise && floor > G ? floor : G);
  };
  piece(s.first, leftEnd, true, s.left.gain);
  piece(leftEnd, rightBegin, false, 0.0f);
  piece(rightBegin, s.end, true, s.right.gain);
}

// The falling gain from the segment before s down to s comes out over that
// one's tail after its peak and s's first sample, once s is written and
// another segment follows it.
inline void finishFallingRamp(const float* x, float* out, const Segment& s,
                              ConstantRun& run) noexcept {
  if (s.PreviousPeakPos < 0 || !(s.PreviousGain > s.CurrentGain)) return;
  run.write(x, out);  // the ramp rescales output already written
  kernel::fallingRamp(out, s.PreviousPeakPos + 1, s.first, s.PreviousPeakPos,
                      static_cast<std::int64_t>(s.first) - s.PreviousPeakPos + 1, s.PreviousGain,
                      s.CurrentGain);
}

}  // namespace qorv::engine::segment
