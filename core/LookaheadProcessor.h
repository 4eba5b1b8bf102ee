// Qorv Lookahead's signal path: per channel the streaming engine, which
// holds back its lookahead so that the result is the whole stream's
// whatever the host's blocks, then the true-peak ceiling. Its latency is
// the two delays added. Core-internal: the instance owns one per prepared
// sample rate, so formats never see the engine's headers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Ceiling.h"
#include "Meters.h"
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
  // ceiling the linear true-peak limit, 0 for Off. With meters, each
  // channel's block is measured (Meters.h) and pushed there.
  void process(const float* const* inputs, float* const* outputs, std::int32_t channels,
               std::int32_t frames, float TargetGain, float ceiling,
               Meters* meters = nullptr) noexcept;

 private:
  LookaheadProcessor() = default;

  // A channel's meter memory: the target times the input over the last
  // latency + kMeterPiece frames (the output of a frame is made from the
  // input latency frames back), and the output's last three frames for the
  // interpolation across blocks.
  static constexpr std::uint32_t kMeterPiece = 4096;
  struct MeterTap {
    std::unique_ptr<float[]> delayed;
    std::uint32_t pos = 0;
    std::array<float, 3> tail{};
  };
  // Up to kMeterPiece frames of one channel, measured into reduction and
  // truePeak.
  void runMetered(std::size_t channel, const float* input, float* output, std::int32_t frames,
                  float TargetGain, float ceiling, float& reduction, float& truePeak) noexcept;

  double rate = 0.0;
  std::uint32_t total = 0;    // latency()
  std::uint32_t tapSize = 0;  // total + kMeterPiece
  std::array<engine::StreamChannel, kMaxChannels> streams;
  std::array<engine::CeilingChannel, kMaxChannels> ceilings;
  std::array<MeterTap, kMaxChannels> taps;
};

}  // namespace qorv
