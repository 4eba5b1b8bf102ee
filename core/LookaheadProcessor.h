// Qorv Lookahead's signal path: per channel the streaming engine, which
// holds back its lookahead so that the result is the whole stream's
// whatever the host's blocks, then the true-peak ceiling. Its latency is
// the two delays added. While the ceiling passes its input through (Off,
// no reduction under way), its delay is the stream's own history read
// further back, with no copy of its own. Core-internal: the instance owns one per prepared
// sample rate, so formats never see the engine's headers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Ceiling.h"
#include "Processor.h"
#include "Stream.h"

namespace qorv {

class LookaheadProcessor {
 public:
  // The frames the output trails the input by at a sample rate.
  static std::uint32_t latencyFor(double sampleRate) noexcept;

  // Main thread: a processor with every channel's memory for the rate and
  // a fresh stream; null when memory runs out or the rate is not a rate.
  static std::unique_ptr<LookaheadProcessor> create(double sampleRate) noexcept;

  double sampleRate() const noexcept { return rate; }
  std::uint32_t latency() const noexcept;

  // Audio thread (or the main thread while no block runs): every channel's
  // stream starts afresh, silence in the delays.
  void reset() noexcept;

  // Audio thread: the stream, then the ceiling, over channels
  // 0 … channels − 1. A channel's output may be its own input; buffers that
  // cross channels are the caller's to separate (the instance copies them).
  // A channel without both buffers is left alone and does not advance.
  // TargetGain is the linear gain of segments that begin in this call;
  // ceiling the linear true-peak limit, 0 for Off.
  void process(const float* const* inputs, float* const* outputs, std::int32_t channels,
               std::int32_t frames, float TargetGain, float ceiling) noexcept;

 private:
  LookaheadProcessor() = default;

  double rate = 0.0;
  std::array<engine::StreamChannel, kMaxChannels> streams;
  std::array<engine::CeilingChannel, kMaxChannels> ceilings;
};

}  // namespace qorv
