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
    if (!p->streams[ch].prepare(L) || !p->ceilings[ch].prepare(sampleRate)) return nullptr;
  p->rate = sampleRate;
  p->total = p->latency();
  p->tapSize = p->total + kMeterPiece;
  for (MeterTap& tap : p->taps) {
    tap.delayed.reset(new (std::nothrow) float[p->tapSize]());
    if (!tap.delayed) return nullptr;
  }
  return p;
}

std::uint32_t LookaheadProcessor::latency() const noexcept {
  return streams[0].lookahead() + ceilings[0].delay();
}

void LookaheadProcessor::reset() noexcept {
  for (auto& s : streams) s.reset();
  for (auto& c : ceilings) c.reset();
  for (MeterTap& tap : taps) {
    std::fill_n(tap.delayed.get(), tapSize, 0.0f);
    tap.pos = 0;
    tap.tail = {};
  }
}

void LookaheadProcessor::process(const float* const* inputs, float* const* outputs,
                                 std::int32_t channels, std::int32_t frames, float TargetGain,
                                 float ceiling, Meters* meters) noexcept {
  if (frames <= 0 || inputs == nullptr || outputs == nullptr) return;
  const std::int32_t count = std::min(channels, kMaxChannels);
  for (std::int32_t ch = 0; ch < count; ++ch) {
    if (inputs[ch] == nullptr || outputs[ch] == nullptr) continue;
    const auto k = static_cast<std::size_t>(ch);
    if (meters == nullptr) {
      // The ceiling runs in place over what the stream wrote.
      streams[k].process(inputs[ch], outputs[ch], frames, TargetGain);
      ceilings[k].process(outputs[ch], outputs[ch], frames, ceiling);
      continue;
    }
    // Neither stage's output depends on where blocks are cut, so a long
    // block runs in pieces that the meter's memory holds.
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

// Cubic (Lagrange) interpolation through four frames at 1/4, 1/2 and 3/4
// of the way from the second to the third.
constexpr float kQ0 = -0.0546875f, kQ1 = 0.8203125f, kQ2 = 0.2734375f, kQ3 = -0.0390625f;
constexpr float kH0 = -0.0625f, kH1 = 0.5625f;

}  // namespace

namespace {

inline float larger(float a, float b) noexcept { return a > b ? a : b; }

// The largest magnitude on the 4x grid between b and c (and c itself).
inline float gridPeak(float a, float b, float c, float d) noexcept {
  const float q1 = kQ0 * a + kQ1 * b + kQ2 * c + kQ3 * d;
  const float q2 = kH0 * (a + d) + kH1 * (b + c);
  const float q3 = kQ3 * a + kQ2 * b + kQ1 * c + kQ0 * d;
  return larger(larger(std::fabs(q1), std::fabs(q2)), larger(std::fabs(q3), std::fabs(c)));
}

}  // namespace

void LookaheadProcessor::runMetered(std::size_t channel, const float* input, float* output,
                                    std::int32_t frames, float TargetGain, float ceiling,
                                    float& reduction, float& truePeak) noexcept {
  MeterTap& tap = taps[channel];
  float* delayed = tap.delayed.get();
  // The loops below run over stretches of the ring without its wrap, so
  // that the compiler can vectorise them.
  const auto stretches = [&](std::uint32_t start, auto&& body) {
    for (std::int32_t i = 0; i < frames;) {
      const auto n = static_cast<std::int32_t>(
          std::min<std::uint32_t>(static_cast<std::uint32_t>(frames - i), tapSize - start));
      body(delayed + start, i, n);
      i += n;
      start += static_cast<std::uint32_t>(n);
      if (start == tapSize) start = 0;
    }
  };
  // The input is read before the stages write: output may be input.
  const std::uint32_t from = tap.pos;
  stretches(from, [&](float* d, std::int32_t i, std::int32_t n) {
    for (std::int32_t j = 0; j < n; ++j) d[j] = TargetGain * input[i + j];
  });
  tap.pos = static_cast<std::uint32_t>((from + static_cast<std::uint32_t>(frames)) % tapSize);
  streams[channel].process(input, output, frames, TargetGain);
  ceilings[channel].process(output, output, frames, ceiling);

  // Each output frame beside the target times the input latency frames back.
  // A smaller ratio is rare once the block's least is found: a multiply
  // and a compare per frame, the division only then.
  float least = reduction;
  stretches(from >= total ? from - total : from + tapSize - total,
            [&](const float* d, std::int32_t i, std::int32_t n) {
              const float* y = output + i;
              float l = least;
              for (std::int32_t j = 0; j < n; ++j) {
                const float x = std::fabs(d[j]);
                const float v = std::fabs(y[j]);
                if (v < l * x && x >= Meters::kQuietFloor) l = v / x;
              }
              least = l;
            });
  reduction = least;

  // The grid between frames, the first three from the last block's tail.
  float top = truePeak;
  std::array<float, 6> joint{tap.tail[0], tap.tail[1], tap.tail[2]};
  const std::int32_t head = std::min(frames, 3);
  for (std::int32_t i = 0; i < head; ++i) joint[static_cast<std::size_t>(3 + i)] = output[i];
  for (std::int32_t i = 0; i < head; ++i) {
    const auto k = static_cast<std::size_t>(i);
    top = larger(top, gridPeak(joint[k], joint[k + 1], joint[k + 2], joint[k + 3]));
  }
  // Four running largest, so that no frame waits on the one before.
  std::array<float, 4> tops{top, top, top, top};
  std::int32_t i = 3;
  for (; i + 4 <= frames; i += 4)
    for (std::size_t lane = 0; lane < 4; ++lane) {
      const std::int32_t f = i + static_cast<std::int32_t>(lane);
      tops[lane] =
          larger(tops[lane], gridPeak(output[f - 3], output[f - 2], output[f - 1], output[f]));
    }
  for (; i < frames; ++i)
    tops[0] = larger(tops[0], gridPeak(output[i - 3], output[i - 2], output[i - 1], output[i]));
  top = larger(larger(tops[0], tops[1]), larger(tops[2], tops[3]));
  truePeak = top;
  const auto k = static_cast<std::size_t>(head);
  tap.tail = {joint[k], joint[k + 1], joint[k + 2]};
  if (frames >= 3) tap.tail = {output[frames - 3], output[frames - 2], output[frames - 1]};
}

}  // namespace qorv
