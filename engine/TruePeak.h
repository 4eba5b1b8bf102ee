// True peaks of a stream: the signal between its samples, found by a 4x
// interpolation (two half-band stages) and a refinement of the largest grid
// point from its neighbours. The ceiling stage decides its gains from it; the
// renderer's true-peak meter measures with it. Any thread: no allocation, no
// locks, no system calls.
//
// Stage 1 doubles the rate: each midpoint from 96 pairs of samples around it
// (Kaiser-windowed sinc, beta 5). It passes up to 0.98 of the Nyquist
// frequency within 0.05 dB, so it reads what the true-peak measure reads
// (flat to 0.985, -3 dB at 0.99): maximized material at high gain, noise and
// clicks have content up there. Stage 2 doubles it again from 6 pairs
// (beta 8): at twice the rate the content stops far below the new Nyquist
// frequency, so a short filter is enough. The filters are Nyquist filters,
// so the samples themselves are grid points, exact. A 4x grid alone misses a
// 20 kHz peak by up to 0.56 dB at 44.1 kHz, and the sharp peaks of loud
// noise and clicks by more. So around the largest grid point the refinement
// doubles the rate once more (stage 3, 3 pairs, beta 8: at 4x the content
// lies under a quarter of the Nyquist frequency) and fits the larger of a
// parabola and a sinusoid through the three 8x points around the largest:
// sines from 20 Hz to 20 kHz within 0.05 dB of their true peak at 44.1 and
// 48 kHz, and full-scale noise within what the ceiling's margin allows.
#pragma once

#include <array>
#include <cstdint>

namespace qorv::engine::truepeak {

constexpr int kPairs1 = 96;
constexpr int kPairs2 = 6;
constexpr double kBeta1 = 5.0;
constexpr double kBeta2 = 8.0;
constexpr int kPairs3 = 3;
constexpr double kBeta3 = 8.0;

// The half-band coefficients: the midpoint between x[0] and x[1] is the sum
// over j of c[j] * (x[-j] + x[1 + j]). They sum to 1/2 (unity gain at 0 Hz).
// Computed once at start-up from their Kaiser designs.
extern const std::array<float, kPairs1> kStage1;
extern const std::array<float, kPairs2> kStage2;
extern const std::array<float, kPairs3> kStage3;

// What intervalPeaks reads around its intervals: x[-kBefore] up to
// x[count - 1 + kAfter]. kAfter is also the latency of a peak: the peak
// between samples i and i + 1 is known once x[i + kAfter] has arrived.
constexpr std::int32_t kBefore = kPairs1 - 1 + kPairs2 / 2 + 1;
constexpr std::int32_t kAfter = kPairs1 + kPairs2 / 2 + 1;

// The largest gain the interpolation can give a grid point over the
// magnitudes of the samples it reads: a bound for skipping quiet stretches.
extern const float kGridGainBound;

// For each interval [i, i + 1) of x, i in 0 .. count - 1, peaks[i] is the
// largest magnitude on its 4x grid (i, i + 1/4, i + 1/2, i + 3/4). Where that
// exceeds refineAbove and is a local maximum of the grid, peaks[i] is
// instead the peak between the grid points estimated around it (a peak
// where the grid rises into the next interval belongs to that one). The
// samples must be finite and of a
// magnitude the sums cannot overflow.
void intervalPeaks(const float* x, std::int32_t count, float refineAbove, float* peaks) noexcept;

// The ceiling's detection: the same grid and refinement over a stage 1 of
// 20 pairs (beta 5), flat within 0.05 dB to 0.93 of the Nyquist frequency
// (20 kHz at 44.1 kHz is 0.907), for a quarter of the cost. Above 0.93 it
// reads low; the ceiling covers that band with its edge margin, which
// follows the content there. Over-reading is safe for a ceiling, so the
// cost of the shorter filter is only a little loudness where such content
// is.
constexpr int kShortPairs1 = 20;
constexpr double kShortBeta1 = 5.0;
extern const std::array<float, kShortPairs1> kShortStage1;
constexpr std::int32_t kShortBefore = kShortPairs1 - 1 + kPairs2 / 2 + 1;
constexpr std::int32_t kShortAfter = kShortPairs1 + kPairs2 / 2 + 1;
extern const float kShortGridGainBound;
void shortIntervalPeaks(const float* x, std::int32_t count, float refineAbove,
                        float* peaks) noexcept;

// The largest true peak of a stream fed in blocks of any size; silence
// before the first sample and, once finish is called, after the last.
// Non-finite samples count as silence.
class Meter {
 public:
  void reset() noexcept;
  void process(const float* x, std::int32_t n) noexcept;
  // Flushes the interpolation with silence: the peaks near the end count.
  void finish() noexcept;
  // The largest true peak so far (linear magnitude).
  float peak() const noexcept { return largest; }

 private:
  static constexpr std::int32_t kHistory = kBefore + kAfter;
  static constexpr std::int32_t kChunk = 256;
  void run(std::int32_t count) noexcept;

  std::array<float, kHistory + kChunk> buffer{};
  std::int32_t filled = kHistory;
  float largest = 0.0f;
};

}  // namespace qorv::engine::truepeak
