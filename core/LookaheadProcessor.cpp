#include "LookaheadProcessor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Simd.h"

namespace qorv {

namespace {

bool isRate(double sampleRate) noexcept { return std::isfinite(sampleRate) && sampleRate > 0.0; }

}  // namespace

std::uint32_t LookaheadProcessor::latencyFor(double sampleRate) noexcept {
  if (!isRate(sampleRate)) return 0;
  return engine::streamLookahead(sampleRate) + engine::CeilingChannel::delayFor(sampleRate);
}

std::unique_ptr<LookaheadProcessor> LookaheadProcessor::create(double sampleRate) noexcept {
  if (!isRate(sampleRate)) return nullptr;
  std::unique_ptr<LookaheadProcessor> p(new (std::nothrow) LookaheadProcessor);
  if (!p) return nullptr;
  const std::uint32_t L = engine::streamLookahead(sampleRate);
  for (std::size_t ch = 0; ch < p->streams.size(); ++ch)
    if (!p->ceilings[ch].prepare(sampleRate) ||
        !p->streams[ch].prepare(L, p->ceilings[ch].history()))
      return nullptr;
  p->rate = sampleRate;
  p->total = p->latency();
  p->ringSize = (p->total + kMeterPiece) / kChunk + 3;
  for (MeterTap& tap : p->taps) {
    tap.inputPeaks.reset(new (std::nothrow) float[p->ringSize]());
    if (!tap.inputPeaks) return nullptr;
  }
  return p;
}

std::uint32_t LookaheadProcessor::latency() const noexcept {
  return streams[0].lookahead() + ceilings[0].delay();
}

void LookaheadProcessor::reset() noexcept {
  for (auto& s : streams) s.reset();
  for (auto& c : ceilings) c.reset();
  restartMeters();
}

void LookaheadProcessor::restartMeters() noexcept {
  // The ring needs no clearing: a stretch is written before it is read.
  for (MeterTap& tap : taps) {
    tap.inputSlot = tap.inputFill = tap.outputSlot = tap.outputFill = 0;
    tap.before = total;
    tap.outputPeak = 0.0f;
    tap.tail = {};
  }
}

void LookaheadProcessor::runStages(std::size_t k, const float* input, float* output,
                                   std::int32_t frames, float TargetGain, float ceiling) noexcept {
  engine::StreamChannel& stream = streams[k];
  engine::CeilingChannel& stage = ceilings[k];
  if (stage.passesThrough(ceiling)) {
    // Off: the stream's history is the ceiling's delay, read further back.
    stream.process(input, output, frames, TargetGain, stage.delay());
    stage.skip(frames);
    return;
  }
  if (stage.needsRestore()) {
    std::array<float, engine::CeilingChannel::kMaxHistory> recent;
    stream.recent(recent.data(), stage.history());
    stage.restore(recent.data());
  }
  // The ceiling runs in place over what the stream wrote.
  stream.process(input, output, frames, TargetGain);
  stage.process(output, output, frames, ceiling);
}

void LookaheadProcessor::process(const float* const* inputs, float* const* outputs,
                                 std::int32_t channels, std::int32_t frames, float TargetGain,
                                 float ceiling, Meters* meters) noexcept {
  if (frames <= 0 || inputs == nullptr || outputs == nullptr) return;
  const std::int32_t count = std::min(channels, kMaxChannels);
  if (meters == nullptr) {
    metering = false;
    for (std::int32_t ch = 0; ch < count; ++ch) {
      if (inputs[ch] == nullptr || outputs[ch] == nullptr) continue;
      runStages(static_cast<std::size_t>(ch), inputs[ch], outputs[ch], frames, TargetGain, ceiling);
    }
    return;
  }
  // After blocks without meters the ring holds nothing of the input that
  // is coming out now: measure from here on.
  if (!metering) restartMeters();
  metering = true;
  for (std::int32_t ch = 0; ch < count; ++ch) {
    if (inputs[ch] == nullptr || outputs[ch] == nullptr) continue;
    const auto k = static_cast<std::size_t>(ch);
    // Neither stage's output depends on where blocks are cut, so a long
    // block runs in pieces that the ring holds.
    float reduction = 1.0f;
    float truePeak = 0.0f;
    for (std::int32_t at = 0; at < frames;) {
      const std::int32_t piece = std::min(frames - at, static_cast<std::int32_t>(kMeterPiece));
      runMetered(k, inputs[ch] + at, outputs[ch] + at, piece, TargetGain, ceiling, reduction,
                 truePeak);
      at += piece;
    }
    meters->push(ch, reduction, truePeak);
  }
}

namespace {

inline float larger(float a, float b) noexcept { return a > b ? a : b; }

// The largest magnitude of x[0 .. n - 1] (n > 0).
inline float peakOf(const float* x, std::int32_t n) noexcept {
#if QORV_SSE2
  if (n >= 4) {
    using engine::simd::magnitude;
    // Four running vectors, so that no load waits on the one before; the
    // last frames by the last four again (a maximum takes a frame twice
    // alike).
    __m128 a = _mm_setzero_ps(), b = a, c = a, d = a;
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
      a = _mm_max_ps(a, magnitude(_mm_loadu_ps(x + i)));
      b = _mm_max_ps(b, magnitude(_mm_loadu_ps(x + i + 4)));
      c = _mm_max_ps(c, magnitude(_mm_loadu_ps(x + i + 8)));
      d = _mm_max_ps(d, magnitude(_mm_loadu_ps(x + i + 12)));
    }
    for (; i + 4 <= n; i += 4) a = _mm_max_ps(a, magnitude(_mm_loadu_ps(x + i)));
    if (i < n) b = _mm_max_ps(b, magnitude(_mm_loadu_ps(x + n - 4)));
    a = _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d));
    a = _mm_max_ps(a, _mm_movehl_ps(a, a));
    a = _mm_max_ss(a, _mm_shuffle_ps(a, a, 1));
    return _mm_cvtss_f32(a);
  }
#endif
  float top = 0.0f;
  for (std::int32_t i = 0; i < n; ++i) top = larger(top, std::fabs(x[i]));
  return top;
}

// Cubic (Lagrange) interpolation through four frames at 1/4, 1/2 and 3/4
// of the way from the second to the third.
constexpr float kQ0 = -0.0546875f, kQ1 = 0.8203125f, kQ2 = 0.2734375f, kQ3 = -0.0390625f;
constexpr float kH0 = -0.0625f, kH1 = 0.5625f;

// The largest magnitude on the 4x grid between b and c.
inline float gridPeak(float a, float b, float c, float d) noexcept {
  const float q1 = kQ0 * a + kQ1 * b + kQ2 * c + kQ3 * d;
  const float q2 = kH0 * (a + d) + kH1 * (b + c);
  const float q3 = kQ3 * a + kQ2 * b + kQ1 * c + kQ0 * d;
  return larger(larger(std::fabs(q1), std::fabs(q2)), std::fabs(q3));
}

}  // namespace

void LookaheadProcessor::runMetered(std::size_t channel, const float* input, float* output,
                                    std::int32_t frames, float TargetGain, float ceiling,
                                    float& reduction, float& truePeak) noexcept {
  MeterTap& tap = taps[channel];
  float* ring = tap.inputPeaks.get();
  constexpr auto kC = static_cast<std::int32_t>(kChunk);
  // Each stretch of input frames, read before the stages write (output may
  // be input). TargetGain is positive, so its product with the largest
  // magnitude is the largest of its products.
  for (std::int32_t i = 0; i < frames;) {
    const std::int32_t n = std::min(frames - i, kC - static_cast<std::int32_t>(tap.inputFill));
    const float p = TargetGain * peakOf(input + i, n);
    float& slot = ring[tap.inputSlot];
    slot = tap.inputFill == 0 ? p : larger(slot, p);
    i += n;
    tap.inputFill += static_cast<std::uint32_t>(n);
    if (tap.inputFill == kChunk) {
      tap.inputFill = 0;
      tap.inputSlot = tap.inputSlot + 1 == ringSize ? 0 : tap.inputSlot + 1;
    }
  }
  runStages(channel, input, output, frames, TargetGain, ceiling);

  // The output's stretches, in step with the input's latency frames later;
  // frames made from input before metering started count for the peak
  // alone.
  float least = reduction;
  float loudest = -1.0f;
  std::int32_t loudestAt = 0, loudestLength = 0;
  const auto note = [&](std::int32_t at, std::int32_t n, float p) {
    if (p > loudest) {
      loudest = p;
      loudestAt = at;
      loudestLength = n;
    }
  };
  std::int32_t i = 0;
  if (tap.before > 0) {
    i = static_cast<std::int32_t>(
        std::min<std::uint32_t>(tap.before, static_cast<std::uint32_t>(frames)));
    note(0, i, peakOf(output, i));
    tap.before -= static_cast<std::uint32_t>(i);
  }
  while (i < frames) {
    const std::int32_t n = std::min(frames - i, kC - static_cast<std::int32_t>(tap.outputFill));
    const float p = peakOf(output + i, n);
    note(i, n, p);
    tap.outputPeak = tap.outputFill == 0 ? p : larger(tap.outputPeak, p);
    i += n;
    tap.outputFill += static_cast<std::uint32_t>(n);
    if (tap.outputFill == kChunk) {
      // A whole stretch out: its largest beside the target's.
      const float target = ring[tap.outputSlot];
      if (target >= Meters::kQuietFloor && tap.outputPeak < least * target)
        least = tap.outputPeak / target;
      tap.outputFill = 0;
      tap.outputSlot = tap.outputSlot + 1 == ringSize ? 0 : tap.outputSlot + 1;
    }
  }
  reduction = least;

  // The true peak: the largest frame, and the 4x grid either side of the
  // loudest stretch's largest frame (a peak between frames stands beside a
  // large one), frames before this piece from the last one's tail.
  float top = larger(truePeak, loudest);
  std::int32_t j = loudestAt;
#if QORV_SSE2
  if (loudestLength >= 4) {
    const __m128 l = _mm_set1_ps(loudest);
    j = engine::simd::firstHit(loudestAt, loudestAt + loudestLength, [&](std::int32_t at) {
      return _mm_movemask_ps(_mm_cmpge_ps(engine::simd::magnitude(_mm_loadu_ps(output + at)), l));
    });
    if (j == loudestAt + loudestLength) j = loudestAt;  // NaN alone
  }
#endif
  if (loudestLength < 4 || !QORV_SSE2)
    while (j + 1 < loudestAt + loudestLength && !(std::fabs(output[j]) >= loudest)) ++j;
  const auto frame = [&](std::int32_t k) {
    if (k < 0) return tap.tail[static_cast<std::size_t>(3 + k)];
    return output[std::min(k, frames - 1)];
  };
  top = larger(top, gridPeak(frame(j - 2), frame(j - 1), frame(j), frame(j + 1)));
  top = larger(top, gridPeak(frame(j - 1), frame(j), frame(j + 1), frame(j + 2)));
  truePeak = top;
  tap.tail = {frame(frames - 3), frame(frames - 2), frame(frames - 1)};
}

}  // namespace qorv
