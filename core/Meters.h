// Qorv Lookahead's meters: per channel the gain reduction (the engine and
// the ceiling together) and the output's true peak, carried from the audio
// thread to an editor.
//
// Gain reduction is how far the output stands below what the Gain's target
// alone would give: per frame |output| / |TargetGain × input|, the input
// taken from as far back as the latency (so the two are the same moment of
// the signal), its least over a block in dB (≤ 0). Frames where the target
// times the input is under kQuietFloor do not count: there the ratio says
// nothing. The true peak is a display figure: the largest magnitude on a 4x
// grid of the output by cubic interpolation: a dozen multiplies per frame.
// It may read a little under the true-peak measure near the top of the band;
// the ceiling itself decides from the exact detector.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "Processor.h"

namespace qorv {

// The largest of a value that the audio thread raises block by block since
// a reader last took it. One 64-bit word carries the block count and the
// value, so a single store publishes both; the reader acknowledges the count
// it saw through a second word, and the audio thread then starts again from
// the blocks after that count: no block's value is lost between a read and
// the acknowledgement, and neither side ever waits.
class HeldMax {
 public:
  // Audio thread: one block's value (≥ 0).
  void push(float value) noexcept;
  // The reader (one thread): the largest since its last take, 0 when no
  // block came meanwhile.
  float take() noexcept;

 private:
  static constexpr std::uint32_t kRecent = 16;
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

  // Relaxed: each word is whole in itself.
  std::atomic<std::uint64_t> word{0};
  std::atomic<std::uint32_t> ack{0};
  // The audio thread's own.
  std::uint32_t count = 0;
  std::uint32_t seenAck = 0;
  float held = 0.0f;
  std::array<float, kRecent> recent{};
  // The reader's own.
  std::uint32_t lastTaken = 0;
};

// What an editor shows of one channel since its last look.
struct MeterReading {
  float reductionDb = 0.0f;  // ≤ 0
  float truePeak = 0.0f;     // linear magnitude
};

class Meters {
 public:
  // Below this the target times the input is too quiet for its ratio.
  static constexpr float kQuietFloor = 1.0e-5f;

  // Audio thread: one block of a channel, the reduction as a linear ratio
  // (≤ 1) and the true peak.
  void push(std::int32_t channel, float reduction, float truePeak) noexcept;
  // The reader: since its last take. Channels outside 0 … kMaxChannels − 1
  // read as nothing.
  MeterReading take(std::int32_t channel) noexcept;

 private:
  // The reduction as its depth in dB (≥ 0), so that both keep a largest.
  std::array<HeldMax, kMaxChannels> depth;
  std::array<HeldMax, kMaxChannels> peak;
};

}  // namespace qorv
