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
  return p;
}

std::uint32_t LookaheadProcessor::latency() const noexcept {
  return streams[0].lookahead() + ceilings[0].delay();
}

void LookaheadProcessor::reset() noexcept {
  for (auto& s : streams) s.reset();
  for (auto& c : ceilings) c.reset();
}

void LookaheadProcessor::process(const float* const* inputs, float* const* outputs,
                                 std::int32_t channels, std::int32_t frames, float TargetGain,
                                 float ceiling) noexcept {
  if (frames <= 0 || inputs == nullptr || outputs == nullptr) return;
  const std::int32_t count = std::min(channels, kMaxChannels);
  for (std::int32_t ch = 0; ch < count; ++ch) {
    if (inputs[ch] == nullptr || outputs[ch] == nullptr) continue;
    const auto k = static_cast<std::size_t>(ch);
    engine::StreamChannel& stream = streams[k];
    engine::CeilingChannel& stage = ceilings[k];
    if (stage.passesThrough(ceiling)) {
      // Off: the stream's history is the ceiling's delay, read further back.
      stream.process(inputs[ch], outputs[ch], frames, TargetGain, stage.delay());
      stage.skip(frames);
      continue;
    }
    if (stage.needsRestore()) {
      std::array<float, engine::CeilingChannel::kMaxHistory> recent;
      stream.recent(recent.data(), stage.history());
      stage.restore(recent.data());
    }
    // The ceiling runs in place over what the stream wrote.
    stream.process(inputs[ch], outputs[ch], frames, TargetGain);
    stage.process(outputs[ch], outputs[ch], frames, ceiling);
  }
}

}  // namespace qorv
