// Deliberately naive: every scan is a fresh loop, every value is stored in
// the type the rules give it, and every double step is spelled out.
#include "Reference.h"

#include <cmath>

namespace qorv::reference {

namespace {

double d(float v) { return static_cast<double>(v); }
float f(double v) { return static_cast<float>(v); }
float mag(float v) { return std::fabs(v); }
// -0.0 counts as non-negative, while NaN fails the comparison and is grouped with the negative
// samples.
bool nonNegative(float v) { return v >= 0.0f; }

// Returns the first index after s whose sign group differs from that of x[s], or n if the run
// reaches the end. For {0.2, 0.0, -0.1} from 0 it returns 2. The result is at least s + 1, so
// segments are never empty.
std::int32_t signRunEnd(const float* x, std::int32_t s, std::int32_t n) {
  for (std::int32_t k = s + 1; k < n; ++k)
    if (nonNegative(x[k]) != nonNegative(x[s])) return k;
  return n;
}

// Divides in double and rounds to float once. The 64-bit arguments let callers widen before they
// subtract.
float position(std::int64_t num, std::int64_t den) {
  return f(static_cast<double>(num) / static_cast<double>(den));
}

// A side's region gain: the target gain unless the sub-peak would pass full
// scale at it.
float regionGain(float subPeakVal, float TargetGain) {
  // A sub-peak of 0.5 with a target gain of 4 gives 2, so the gain drops to 1 / 0.5 = 2, which
  // brings the sub-peak to full scale. With a target gain of 1.5 the product is 0.75 and the
  // target gain stays.
  const float product = f(d(subPeakVal) * d(TargetGain));
  if (mag(product) < 1.0f) return TargetGain;
  return f(std::fabs(1.0 / d(subPeakVal)));
}

// One instance lives through all segments of a block. A position of 0 means that no sub-peak was
// found; this is unambiguous because segments start at FirstM, which is at least 1. Begin and end
// may still hold an earlier segment's values when a search loop does not run, so test the position
// first.
struct SubPeaks {
  std::int32_t LSubPeakPos = 0, LSubBegin = 0, LSubEnd = 0;
  float LSubPeakVal = 0.0f, LSubRealGain = 0.0f;
  std::int32_t RSubPeakPos = 0, RSubBegin = 0, RSubEnd = 0;
  float RSubPeakVal = 0.0f, RSubRealGain = 0.0f;
};

// Looks between segment start i and peak P for a smaller peak cut off by a dip. The threshold
// starts at half the peak and moves by an eighth of it: for p = 1 first 0.5, 0.625, 0.75, 0.875,
// then from 0.5 down through 0 to -0.875, compared by magnitude. A zero peak runs no pass at all.
void leftSearch(const float* x, std::int32_t i, std::int32_t P, float p, SubPeaks& s) {
  s.LSubPeakPos = 0;
  for (int sign : {+1, -1}) {
    s.LSubPeakVal = 0.0f;
    float Threshold = f(d(p) / 2.0);
    while (s.LSubPeakPos == 0 && mag(Threshold) < mag(p)) {
      s.LSubBegin = i;
      for (std::int32_t j = i + 1; j < P; ++j)
        if (mag(x[j]) > mag(Threshold)) {
          s.LSubBegin = j;
          break;
        }
      s.LSubEnd = i;
      for (std::int32_t j = P - 1; j >= i; --j)
        if (mag(x[j]) < mag(Threshold)) {
          s.LSubEnd = j;
          break;
        }
      // Accepts the dip only if a sample above the threshold comes before it and at least one
      // sample lies between it and the peak.
      if (s.LSubBegin < s.LSubEnd && s.LSubEnd < P - 1) {
        s.LSubPeakVal = 0.0f;
        for (std::int32_t j = i; j <= s.LSubEnd - 1; ++j)
          if (mag(x[j]) > mag(s.LSubPeakVal)) {
            s.LSubPeakVal = x[j];
            s.LSubPeakPos = j;
          }
      }
      Threshold = f(d(Threshold) + static_cast<double>(sign) * d(p) / 8.0);
    }
    // The samples are unclipped here, so a sub-peak of 1.3 beside a peak of 1.6 must count as 1.0.
    s.LSubPeakVal = clip(s.LSubPeakVal, -1.0f, 1.0f);
    // Without this exit the downward pass would reset LSubPeakVal to 0 while LSubPeakPos still
    // marked a find.
    if (s.LSubPeakPos != 0) break;
  }
}

// Mirror image of leftSearch: the dip begins at the first sample below the threshold after the
// peak, and the sub-peak is the largest sample from there to the segment's end e. If the peak is
// the next segment's first sample, P equals e, the scans are empty and nothing is found.
void rightSearch(const float* x, std::int32_t P, std::int32_t e, float p, SubPeaks& s) {
  s.RSubPeakPos = 0;
  for (int sign : {+1, -1}) {
    s.RSubPeakVal = 0.0f;
    float Threshold = f(d(p) / 2.0);
    while (s.RSubPeakPos == 0 && mag(Threshold) < mag(p)) {
      s.RSubBegin = P;
      for (std::int32_t j = P + 1; j < e; ++j)
        if (mag(x[j]) < mag(Threshold)) {
          s.RSubBegin = j;
          break;
        }
      s.RSubEnd = P;
      for (std::int32_t j = e - 1; j >= P; --j)
        if (mag(x[j]) > mag(Threshold)) {
          s.RSubEnd = j;
          break;
        }
      if (s.RSubBegin > P + 1 && s.RSubEnd > s.RSubBegin) {
        s.RSubPeakVal = 0.0f;
        for (std::int32_t j = s.RSubBegin; j <= e - 1; ++j)
          if (mag(x[j]) > mag(s.RSubPeakVal)) {
            s.RSubPeakVal = x[j];
            s.RSubPeakPos = j;
          }
      }
      Threshold = f(d(Threshold) + static_cast<double>(sign) * d(p) / 8.0);
    }
    s.RSubPeakVal = clip(s.RSubPeakVal, -1.0f, 1.0f);
    if (s.RSubPeakPos != 0) break;
  }
}

float body(const float* x, float* out, std::int32_t n, std::int32_t FirstM, float TargetGain,
           std::vector<SegmentTrace>* trace) {
  std::int32_t CurrentM = 0, PreviousM = 0, PeakPos = 0, PreviousPeakPos = 0;
  float PeakVal = 0.0f, CurrentGain = 1.0f, PreviousGain = 1.0f;
  SubPeaks s;
  int segment = 0;
  for (std::int32_t i = FirstM; i < n; ++i) {
    if (i >= CurrentM) {
      ++segment;
      // A segment starts. First the falling-gain ramp over the previous
      // segment's tail, now that the segment before has been written.
      if (segment >= 3 && PreviousGain > CurrentGain) {
        for (std::int32_t j = PreviousM; j >= PreviousPeakPos + 1; --j) {
          // With PreviousPeakPos 10 and PreviousM 18, t runs from 2/9 at index 11 to 9/9 at index
          // 18.
          float t = position(static_cast<std::int64_t>(j) - PreviousPeakPos + 1,
                             static_cast<std::int64_t>(PreviousM) - PreviousPeakPos + 1);
          t = clip(t, 0.0f, 1.0f);
          const float g = hermite(t, PreviousGain, 0.0f, CurrentGain, 0.0f);
          // Divides the old segment's gain out of the written sample and puts the ramp's gain in
          // its place.
          out[j] = f(d(out[j]) * d(g) / d(PreviousGain));
        }
      }
      // The current segment becomes the previous one; find the new one's end.
      PreviousGain = CurrentGain;
      PreviousPeakPos = PeakPos;
      PreviousM = CurrentM;
      CurrentM = signRunEnd(x, i, n);
      // Its peak, scanned into the next segment's first sample, and clipped.
      const std::int32_t last = CurrentM < n - 1 ? CurrentM : n - 1;
      float taken = 0.0f;
      bool found = false;
      PeakPos = i;
      for (std::int32_t j = i; j <= last; ++j)
        if (mag(x[j]) > taken) {
          taken = mag(x[j]);
          PeakPos = j;
          found = true;
        }
      // A segment of zeros or NaN alone finds no peak and counts as 0 at its first index, so NaN
      // never reaches the gain.
      PeakVal = found ? x[PeakPos] : 0.0f;
      PeakVal = clip(PeakVal, -1.0f, 1.0f);
      // The sub-peak searches on both sides of the peak.
      leftSearch(x, i, PeakPos, PeakVal, s);
      rightSearch(x, PeakPos, CurrentM, PeakVal, s);
      // The segment gain.
      const float product = f(d(PeakVal) * d(TargetGain));
      CurrentGain = mag(product) < 1.0f ? TargetGain : f(std::fabs(1.0 / d(PeakVal)));
      // The region gains.
      s.LSubRealGain = regionGain(s.LSubPeakVal, TargetGain);
      s.RSubRealGain = regionGain(s.RSubPeakVal, TargetGain);
      if (trace != nullptr)
        trace->push_back({i, CurrentM, PeakPos, PeakVal, CurrentGain, s.LSubPeakPos, s.LSubBegin,
                          s.LSubEnd, s.LSubPeakVal, s.LSubRealGain, s.RSubPeakPos, s.RSubBegin,
                          s.RSubEnd, s.RSubPeakVal, s.RSubRealGain});
    }
    // The sample's gain: the segment gain after a fall, else the rising ramp.
    float g;
    if (PreviousGain > CurrentGain) {
      g = CurrentGain;
    } else {
      // With PreviousM 100 and PeakPos 107, t is 1/8 at index 100 and reaches 1 at the peak; later
      // samples clip to 1 and keep the full segment gain.
      float t = position(static_cast<std::int64_t>(i) - PreviousM + 1,
                         static_cast<std::int64_t>(PeakPos) - PreviousM + 1);
      t = clip(t, 0.0f, 1.0f);
      g = hermite(t, PreviousGain, 0.0f, CurrentGain, 0.0f);
    }
    // Raised where a sub-peak region's gain is larger.
    if (s.LSubRealGain > g && s.LSubPeakPos > 0 && i < s.LSubEnd) g = s.LSubRealGain;
    if (s.RSubRealGain > g && s.RSubPeakPos > 0 && i > s.RSubBegin) g = s.RSubRealGain;
    // The output sample.
    out[i] = f(d(clip(x[i], -1.0f, 1.0f)) * d(g));
  }
  return CurrentGain;
}

// Handles the samples before the first sign change. The gain glides from the last block's segment
// gain to this head's own; if that lifts a sample past full scale, the excess is folded toward a
// curve running from the last output sample to 0.
void head(const float* x, float* out, std::int32_t F, float TargetGain, float lastSegmentGain,
          float lastOutputSample) {
  if (F == 0) return;
  std::vector<float> scratch(static_cast<std::size_t>(F));
  // Starts at 0 and stops short of 1: for F = 4 it gives 0, 0.25, 0.5 and 0.75.
  auto t = [F](std::int32_t j) { return position(j, F); };
  float HeadPeak = 0.0f;
  for (std::int32_t j = 0; j < F; ++j)
    if (mag(x[j]) > HeadPeak) HeadPeak = mag(x[j]);
  HeadPeak = clip(HeadPeak, 0.0f, 1.0f);
  // Unlike the segment gain, this product is compared in double without rounding to float first.
  const float HeadGain = d(HeadPeak) * d(TargetGain) < 1.0 ? TargetGain : f(1.0 / d(HeadPeak));
  for (std::int32_t j = 0; j < F; ++j) {
    const float HeadRamp = hermite(t(j), lastSegmentGain, 0.0f, HeadGain, 0.0f);
    scratch[j] = f(d(clip(x[j], -1.0f, 1.0f)) * d(HeadRamp));
  }
  float HeadMax = 0.0f;
  for (std::int32_t j = 0; j < F; ++j)
    if (mag(scratch[j]) > mag(HeadMax)) HeadMax = scratch[j];
  if (HeadMax > 1.0f) {
    for (std::int32_t j = 0; j < F; ++j) {
      const float c = hermite(t(j), lastOutputSample, 0.0f, 0.0f, 0.0f);
      if (c < scratch[j]) {
        const float oneMinusC = f(1.0 - d(c));
        // Leaves c in place and maps HeadMax to 1. With c = 0.5 and HeadMax = 1.5, a sample of 1.0
        // becomes 0.5 + 0.5 * 0.5 / 1.0 = 0.75. The divisor is positive because c is below the
        // sample and the sample is at most HeadMax.
        scratch[j] = f(d(c) + (d(scratch[j]) - d(c)) * d(oneMinusC) / (d(HeadMax) - d(c)));
      }
    }
  }
  if (HeadMax < -1.0f) {
    for (std::int32_t j = 0; j < F; ++j) {
      const float c = hermite(t(j), lastOutputSample, 0.0f, 0.0f, 0.0f);
      if (c > scratch[j]) {
        const float cPlusOne = f(d(c) + 1.0);
        scratch[j] = f(d(c) + (d(scratch[j]) - d(c)) * d(cPlusOne) / (d(c) - d(HeadMax)));
      }
    }
  }
  for (std::int32_t j = 0; j < F; ++j) out[j] = scratch[j];
}

}  // namespace

float dbToLinear(float x) {
  // NaN fails this test as well and gives 0.
  if (d(x) > -90.0) return f(std::pow(10.0, d(x) * 0.05));
  return 0.0f;
}

float clip(float x, float lo, float hi) {
  // Beyond the bounds the result is the bound itself; the branch-free steps
  // hold only between them.
  if (x >= hi) return hi;
  if (x <= lo) return lo;
  // Computes (|x - lo| + lo + hi - |x - hi|) / 2, rounding to float at each step, so the order is
  // part of the result. For 0.5 between -1 and 1 it is (1.5 + 0 - 0.5) / 2 = 0.5. NaN fails both
  // tests above and passes through.
  const float a = std::fabs(f(d(x) - d(lo)));
  const float b = std::fabs(f(d(x) - d(hi)));
  float s = f(d(a) + d(lo) + d(hi));
  s = f(d(s) - d(b));
  return f(d(s) * 0.5);
}

// Blends end values p0 and p1 and end slopes m0 and m1. All terms stay in double with one rounding
// at the end; regrouping the products could change the last bit.
float hermite(float t, float p0, float m0, float p1, float m1) {
  const double T = d(t);
  const double h00 = 2.0 * T * T * T - 3.0 * T * T + 1.0;
  const double h10 = T * T * T - 2.0 * T * T + T;
  const double h01 = -2.0 * T * T * T + 3.0 * T * T;
  const double h11 = T * T * T - T * T;
  return f(h00 * d(p0) + h10 * d(m0) + h01 * d(p1) + h11 * d(m1));
}

void processChannel(const float* input, float* output, std::int32_t sampleFrames, float TargetGain,
                    float& lastSegmentGain, float& lastOutputSample,
                    std::vector<SegmentTrace>* trace) {
  if (sampleFrames <= 0) {
    // The gain falls back to 1.0, lastOutputSample is kept, and neither buffer pointer is read.
    lastSegmentGain = 1.0f;
    return;
  }
  // The stages read only what they need; copying the input keeps this
  // version obviously right for in-place calls.
  const std::vector<float> x(input, input + sampleFrames);
  const std::int32_t FirstM = signRunEnd(x.data(), 0, sampleFrames);
  // The new gain waits in a local because head still needs the gain carried in from the block
  // before.
  const float gainOut = body(x.data(), output, sampleFrames, FirstM, TargetGain, trace);
  head(x.data(), output, FirstM, TargetGain, lastSegmentGain, lastOutputSample);
  lastSegmentGain = gainOut;
  // A NaN carried into the next head would switch its fold-back off.
  const float last = output[sampleFrames - 1];
  lastOutputSample = std::isnan(last) ? 0.0f : last;
}

}  // namespace qorv::reference
