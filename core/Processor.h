// What every plug-in format shares on the audio side: the Gain value, the
// state each channel carries from block to block, the number of channels in
// use, and the block driver over the engine. Knows no plug-in format, window
// system or host.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace qorv {

constexpr std::int32_t kMaxChannels = 6;
// The Gain range in whole decibels, as hosts and the editor show it.
constexpr std::int32_t kMaxGainDb = 24;

// The normalised Gain (0.0 … 1.0) for a whole-decibel value; gainDbOf gives
// db back for every db in 0 … kMaxGainDb.
constexpr float gainOfDb(std::int32_t db) noexcept { return static_cast<float>(db) / 24.0f; }

// The linear gain the engine applies for a Gain value.
float targetGainOf(float gain) noexcept;

class Processor {
 public:
  // Any thread. A single 32-bit store: the next block picks it up at its
  // start, so relaxed order suffices.
  void setGain(float value) noexcept { gain.store(value, std::memory_order_relaxed); }
  float getGain() const noexcept { return gain.load(std::memory_order_relaxed); }

  // The channels a format has configured (0 … kMaxChannels; others are
  // clamped). Set on the main thread, never while a block is processed.
  void setChannelsInUse(std::int32_t channels) noexcept;
  std::int32_t channelsInUse() const noexcept { return inUse.load(std::memory_order_relaxed); }

  // Audio thread: no allocation, no locks, no system calls. Reads Gain once
  // and runs the engine over channels 0 … channels − 1 (at most
  // kMaxChannels), each with its carried state. With frames <= 0, null
  // arrays or a null buffer, the channel is processed as an empty block: no
  // sample is touched and its next block starts at unity gain. An output
  // may be the buffer of its own channel's input or of another's: no output
  // is written over an input still to be read, unless the buffers form a
  // cycle (a swap, or every port on one buffer).
  void process(const float* const* inputs, float* const* outputs, std::int32_t channels,
               std::int32_t frames) noexcept;
  // The same where the caller knows the buffers apart: frames > 0, both
  // arrays there, and no output the buffer of another channel's input.
  void processSeparate(const float* const* inputs, float* const* outputs, std::int32_t channels,
                       std::int32_t frames) noexcept;

  // Not while a block is processed: the carried state of a new instance, as
  // if a block of digital silence had gone before. Gain stays.
  void resetState() noexcept;

 private:
  // Written from any host thread, read once per block on the audio thread.
  std::atomic<float> gain{0.0f};
  std::atomic<std::int32_t> inUse{kMaxChannels};
  std::array<float, kMaxChannels> lastSegmentGain{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  std::array<float, kMaxChannels> lastOutputSample{};
};

}  // namespace qorv
