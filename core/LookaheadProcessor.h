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

  // A channel's meter memory. The reduction compares the output with the
  // target times the input in stretches of kChunk frames, each output
  // stretch with the input one it was made from (latency frames earlier):
  // the input's largest per stretch waits in a ring until its output comes.
  static constexpr std::uint32_t kMeterPiece = 4096;
  static constexpr std::uint32_t kChunk = 512;
  // The most pieces a side of one run cuts into: a first one, then
  // stretches.
  static constexpr std::size_t kPieces = kMeterPiece / kChunk + 2;
  struct MeterTap {
    std::unique_ptr<float[]> inputPeaks;           // TargetGain × |input|, largest per stretch
    std::uint32_t inputSlot = 0, inputFill = 0;    // the input stretch under way
    std::uint32_t outputSlot = 0, outputFill = 0;  // the output stretch under way
    std::uint32_t before = 0;  // output frames still made from input before metering
    float outputPeak = 0.0f;
    std::array<float, 3> tail{};
  };
  // Up to kMeterPiece frames of one channel, measured into reduction and
  // truePeak.
  void runMetered(std::size_t channel, const float* input, float* output, std::int32_t frames,
                  float TargetGain, float ceiling, float& reduction, float& truePeak) noexcept;
  void restartMeters() noexcept;
  // One channel through the stream and the ceiling (Off: the stream's own
  // history serves as the ceiling's delay), the stream taking peaks for a
  // meter; true when its output peaks are the output's (Off).
  bool runStages(std::size_t k, const float* input, float* output, std::int32_t frames,
                 float TargetGain, float ceiling,
                 const engine::StreamChannel::Peaks* peaks = nullptr) noexcept;

  double rate = 0.0;
  std::uint32_t total = 0;     // latency()
  std::uint32_t ringSize = 0;  // stretches from (total + kMeterPiece) frames, and a margin
  bool metering = false;       // the last call measured
  std::array<engine::StreamChannel, kMaxChannels> streams;
  std::array<engine::CeilingChannel, kMaxChannels> ceilings;
  std::array<MeterTap, kMaxChannels> taps;
};

}  // namespace qorv
