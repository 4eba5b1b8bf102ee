#include "LookaheadProcessor.h"

#include <algorithm>
#include <cmath>
#include <new>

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

bool LookaheadProcessor::runStages(std::size_t k, const float* input, float* output,
                                   std::int32_t frames, float TargetGain, float ceiling,
                                   const engine::StreamChannel::Peaks* peaks) noexcept {
  engine::StreamChannel& stream = streams[k];
  engine::CeilingChannel& stage = ceilings[k];
  if (stage.passesThrough(ceiling)) {
    // Off: the stream's history is the ceiling's delay, read further back.
    stream.process(input, output, frames, TargetGain, stage.delay(), peaks);
    stage.skip(frames);
    return true;
  }
  if (stage.needsRestore()) {
    std::array<float, engine::CeilingChannel::kMaxHistory> recent;
    stream.recent(recent.data(), stage.history());
    stage.restore(recent.data());
  }
  // The ceiling runs in place over what the stream wrote, so the stream's
  // output peaks are not the output's.
  engine::StreamChannel::Peaks inputOnly;
  if (peaks != nullptr) {
    inputOnly = *peaks;
    inputOnly.output = nullptr;
  }
  stream.process(input, output, frames, TargetGain, 0, peaks != nullptr ? &inputOnly : nullptr);
  stage.process(output, output, frames, ceiling);
  return false;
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
  // The stream takes each piece's largest as it copies its input in (before
  // the stages write: output may be input) and, Off, its output out. The
  // output's pieces: frames made from input before metering started (they
  // count for the peak alone), then the stretches in step with the input's,
  // latency frames later.
  std::array<float, kPieces> inputPeaks, outputPeaks;  // each piece written
  engine::StreamChannel::Peaks peaks;
  peaks.inputCuts = {kC - static_cast<std::int32_t>(tap.inputFill), kC};
  const std::int32_t before = static_cast<std::int32_t>(
      std::min<std::uint32_t>(tap.before, static_cast<std::uint32_t>(frames)));
  peaks.outputCuts = {before > 0 ? before : kC - static_cast<std::int32_t>(tap.outputFill), kC};
  peaks.input = inputPeaks.data();
  peaks.output = outputPeaks.data();
  if (!runStages(channel, input, output, frames, TargetGain, ceiling, &peaks))
    for (std::int32_t i = 0, p = 0; i < frames; i = peaks.outputCuts.end(p++))
      outputPeaks[static_cast<std::size_t>(p)] =
          engine::peaks::largest(output + i, std::min(peaks.outputCuts.end(p), frames) - i);

  // The tap's state in locals while the ring is written: the compiler
  // cannot tell the two apart. TargetGain is positive, so its product with
  // the largest magnitude is the largest of its products.
  std::uint32_t slot = tap.inputSlot, fill = tap.inputFill;
  for (std::int32_t i = 0, p = 0; i < frames; ++p) {
    const std::int32_t end = std::min(peaks.inputCuts.end(p), frames);
    const float v = TargetGain * inputPeaks[static_cast<std::size_t>(p)];
    ring[slot] = fill == 0 ? v : larger(ring[slot], v);
    fill += static_cast<std::uint32_t>(end - i);
    i = end;
    if (fill == kChunk) {
      fill = 0;
      slot = slot + 1 == ringSize ? 0 : slot + 1;
    }
  }
  tap.inputSlot = slot;
  tap.inputFill = fill;

  float least = reduction;
  float loudest = -1.0f;
  std::int32_t loudestAt = 0, loudestEnd = 0;
  std::int32_t i = 0, p = 0;
  // Which piece is loudest is the data's: a select rather than a branch.
  const auto note = [&](std::int32_t end, float v) {
    const bool louder = v > loudest;
    loudest = louder ? v : loudest;
    loudestAt = louder ? i : loudestAt;
    loudestEnd = louder ? end : loudestEnd;
  };
  if (before > 0) {
    note(before, outputPeaks[0]);
    tap.before -= static_cast<std::uint32_t>(before);
    i = before;
    p = 1;
  }
  slot = tap.outputSlot;
  fill = tap.outputFill;
  float outputPeak = tap.outputPeak;
  for (; i < frames; ++p) {
    const std::int32_t end = std::min(peaks.outputCuts.end(p), frames);
    const float v = outputPeaks[static_cast<std::size_t>(p)];
    note(end, v);
    outputPeak = fill == 0 ? v : larger(outputPeak, v);
    fill += static_cast<std::uint32_t>(end - i);
    i = end;
    if (fill == kChunk) {
      // A whole stretch out: its largest beside the target's (without a
      // branch on the data: one rarely foretold).
      const float target = ring[slot];
      const float ratio = outputPeak / std::max(target, Meters::kQuietFloor);
      least = target >= Meters::kQuietFloor && ratio < least ? ratio : least;
      fill = 0;
      slot = slot + 1 == ringSize ? 0 : slot + 1;
    }
  }
  tap.outputSlot = slot;
  tap.outputFill = fill;
  tap.outputPeak = outputPeak;
  reduction = least;

  // The true peak: the largest frame, and the 4x grid either side of the
  // loudest stretch's largest frame (a peak between frames stands beside a
  // large one), frames before this piece from the last one's tail.
  float top = larger(truePeak, loudest);
  std::int32_t j = engine::peaks::firstAtLeast(output, loudestAt, loudestEnd, loudest);
  if (j == loudestEnd) j = loudestAt;  // NaN alone
  const auto frame = [&](std::int32_t k) {
    if (k < 0) return tap.tail[static_cast<std::size_t>(3 + k)];
    return output[std::min(k, frames - 1)];
  };
  std::array<float, 5> f;  // frames j − 2 … j + 2
  if (j >= 2 && j + 2 < frames)
    std::copy(output + j - 2, output + j + 3, f.begin());
  else
    for (std::int32_t k = 0; k < 5; ++k) f[static_cast<std::size_t>(k)] = frame(j - 2 + k);
  top = larger(top, gridPeak(f[0], f[1], f[2], f[3]));
  top = larger(top, gridPeak(f[1], f[2], f[3], f[4]));
  truePeak = top;
  if (frames >= 3)
    tap.tail = {output[frames - 3], output[frames - 2], output[frames - 1]};
  else
    tap.tail = {frame(frames - 3), frame(frames - 2), frame(frames - 1)};
}

}  // namespace qorv
