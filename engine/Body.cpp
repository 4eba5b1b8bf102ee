#include "Body.h"

#include <optional>

#include "Exact.h"
#include "Kernels.h"
#include "Scan.h"
#include "Segments.h"

namespace qorv::engine {

namespace {

using segment::ConstantRun;
using segment::Segment;

// A quiet stretch from i, after a segment at TargetGain: while no sample (nor
// any segment's next first sample) reaches full scale at TargetGain, every
// segment has TargetGain, as the one before, so it neither rises nor falls
// nor searches: the output is the clipped input times TargetGain. The
// stretch ends at the last segment boundary before the first loud sample (a
// segment that ends at it takes it into its peak scan). Writes the stretch
// and returns its last segment, as a scan of it would give it (only its
// peak matters, for a falling ramp that may follow); nothing when the loud
// sample lies in the segment at i.
std::optional<Segment> quietStretch(const float* x, float* out, std::int32_t i, std::int32_t n,
                                    float TargetGain, ConstantRun& run) noexcept {
  // With separate buffers the scan writes the stretch as it goes (what it
  // writes beyond the stretch, later segments write again). In place it
  // must not overwrite input it may still need: the run writes it later.
  const bool inPlace = x == out;
  const std::int32_t loud = kernel::firstFullScale(x, inPlace ? nullptr : out, i, n, TargetGain);
  const std::int32_t end = loud == n ? n : scan::lastSignChange(x, i, loud);
  if (end == i) return std::nullopt;
  if (inPlace) run.add(x, out, i, end, TargetGain);
  Segment s;
  s.end = end;
  s.PreviousGain = s.CurrentGain = TargetGain;
  if (end < n) {
    s.first = s.PreviousM = scan::lastSignChange(x, i, end);
    const std::int32_t at = scan::segmentExtent(x, s.first, n).peak;
    s.PeakPos = at < 0 ? s.first : at;
  }
  return s;
}

}  // namespace

float processBody(const float* x, float* out, std::int32_t n, std::int32_t FirstM,
                  float TargetGain) noexcept {
  ConstantRun run;
  // Quiet stretches take the flat gain TargetGain, which needs a plain one.
  const bool quietStretches = exact::plainGains(TargetGain, TargetGain);
  // Each turn: s, the segment just written, is finished (a falling gain
  // into it comes out over the tail of the one before), and the next one is
  // scanned and written, or a quiet stretch taken at once. The body's last
  // segment is never finished: its predecessor's tail keeps its gain.
  Segment s = segment::beforeBody(FirstM);
  while (s.end < n) {
    segment::finishFallingRamp(x, out, s, run);
    const bool afterSegment = s.PeakPos >= 0;
    if (quietStretches && afterSegment && s.CurrentGain == TargetGain) {
      if (const std::optional<Segment> stretch = quietStretch(x, out, s.end, n, TargetGain, run)) {
        s = *stretch;
        continue;
      }
    }
    s = segment::scanSegment(x, n, s, TargetGain);
    segment::writeSegment(x, out, s, run);
  }
  run.write(x, out);
  return s.CurrentGain;  // 1.0 when no segment started
}

}  // namespace qorv::engine
