#include "Body.h"

#include <algorithm>

#include "Exact.h"
#include "Kernels.h"
#include "PeakGain.h"
#include "Scan.h"
#include "SubPeaks.h"

namespace qorv {

namespace {

// One segment's values, as the gain of its samples needs them.
struct Segment {
  std::int32_t first = 0;      // i
  std::int32_t end = 0;        // CurrentM
  std::int32_t PreviousM = 0;  // the ramp's origin: first, or 0 for segment 1
  std::int32_t PeakPos = 0;
  float PreviousGain = 1.0f;
  float CurrentGain = 1.0f;
  SubPeaks sub;
};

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

// Output samples first .. end - 1: the rising ramp (when the gain rises) up
// to the peak, the segment gain after it, each raised by its region's gain.
// The constant parts join the run.
void writeSegment(const float* x, float* out, const Segment& s, ConstantRun& run) noexcept {
  const float G = s.CurrentGain;
  // With ordinary gains an equal gain on both sides gives the flat curve G
  // exactly, and from the peak on the curve is G; other gains (zero or
  // infinite) take the literal steps over the whole segment.
  const bool plain = exact::plainGains(s.PreviousGain, G);
  const bool rising = !(s.PreviousGain > G) && !(s.PreviousGain == G && plain);
  const std::int32_t rampEnd = !rising ? s.first : plain ? std::min(s.PeakPos, s.end) : s.end;
  const std::int64_t span = static_cast<std::int64_t>(s.PeakPos) - s.PreviousM + 1;
  // The left region first .. LSubEnd - 1 lies before the peak, the right one
  // RSubBegin + 1 .. end - 1 after it.
  const bool left = s.sub.LSubPeakPos > 0;
  const bool right = s.sub.RSubPeakPos > 0;
  const std::int32_t leftEnd = left ? s.sub.LSubEnd : s.first;
  const std::int32_t rightBegin = right ? s.sub.RSubBegin + 1 : s.end;
  const float L = s.sub.LSubRealGain, R = s.sub.RSubRealGain;
  if (!left && !right) {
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
  piece(s.first, leftEnd, true, L);
  piece(leftEnd, rightBegin, false, 0.0f);
  piece(rightBegin, s.end, true, R);
}

}  // namespace

float processBody(const float* x, float* out, std::int32_t n, std::int32_t FirstM,
                  float TargetGain) noexcept {
  Segment s;  // segment 1: PreviousM 0, PreviousGain 1.0
  std::int32_t PreviousPeakPos = 0;
  float PreviousGain = 1.0f;
  int segment = 0;
  ConstantRun run;
  const bool plainTarget = exact::plainGains(TargetGain, TargetGain);
  const bool inPlace = x == out;
  for (std::int32_t i = FirstM; i < n; i = s.end) {
    ++segment;
    // The falling gain of segment k - 1 to k comes out over k - 1's tail
    // after its peak and k's first sample, now that k is written.
    if (segment >= 3 && PreviousGain > s.CurrentGain) {
      run.write(x, out);
      kernel::fallingRamp(out, PreviousPeakPos + 1, s.PreviousM, PreviousPeakPos,
                          static_cast<std::int64_t>(s.PreviousM) - PreviousPeakPos + 1,
                          PreviousGain, s.CurrentGain);
    }
    PreviousGain = s.CurrentGain;
    PreviousPeakPos = s.PeakPos;
    if (segment >= 2 && PreviousGain == TargetGain && plainTarget) {
      // A quiet stretch: while no sample (nor any segment's next first
      // sample) reaches full scale at TargetGain, every segment has
      // TargetGain, as the one before, so it neither rises nor falls nor
      // searches: the output is the clipped input times TargetGain. Only
      // the last segment's peak is kept, for a falling ramp that may follow.
      // With separate buffers the scan writes the stretch as it goes (what
      // it writes beyond the stretch, later segments write again).
      const std::int32_t loud =
          kernel::firstFullScale(x, inPlace ? nullptr : out, i, n, TargetGain);
      // The stretch ends at the last segment boundary before the loud
      // sample (a segment that ends at it takes it into its peak scan).
      const std::int32_t end = loud == n ? n : scan::lastSignChange(x, i, loud);
      if (end > i) {
        if (inPlace) run.add(x, out, i, end, TargetGain);
        s.end = end;
        s.PreviousGain = s.CurrentGain = TargetGain;
        s.sub = SubPeaks{};
        if (end < n) {
          // The stretch's last segment, as the next one will find it.
          s.first = s.PreviousM = scan::lastSignChange(x, i, end);
          const std::int32_t at = scan::segmentExtent(x, s.first, n).peak;
          s.PeakPos = at < 0 ? s.first : at;
        }
        ++segment;  // at least one segment went by
        continue;
      }
    }
    s.PreviousM = segment == 1 ? 0 : i;
    s.first = i;
    // The peak scan takes in the next segment's first sample.
    const scan::Extent extent = scan::segmentExtent(x, i, n);
    s.end = extent.end;
    const std::int32_t at = extent.peak;
    s.PeakPos = at < 0 ? i : at;
    const float PeakVal = at < 0 ? 0.0f : exact::clipUnit(x[at]);
    s.PreviousGain = PreviousGain;
    s.CurrentGain = peakGain(PeakVal, TargetGain);
    // A region only counts where its gain exceeds the sample's own. A
    // segment at TargetGain has TargetGain in its regions too (no sub-peak
    // is louder than the peak), so then only a rising ramp can gain from
    // the left region and nothing from the right one: most quiet segments
    // need no search.
    const bool full = s.CurrentGain == TargetGain && exact::plainGains(PreviousGain, s.CurrentGain);
    const bool left = s.PeakPos - i >= 3 && (!full || PreviousGain < s.CurrentGain);
    const bool right = s.end - s.PeakPos >= 4 && !full;
    s.sub = left || right ? findSubPeaks(x, i, s.end, s.PeakPos, PeakVal, left, right, false)
                          : SubPeaks{};
    if (s.sub.LSubPeakPos > 0 || s.sub.RSubPeakPos > 0) setRegionGains(s.sub, TargetGain);
    writeSegment(x, out, s, run);
  }
  run.write(x, out);
  return segment == 0 ? 1.0f : s.CurrentGain;
}

}  // namespace qorv
