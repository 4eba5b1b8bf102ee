// Qorv Lookahead's meters: per channel the gain reduction (the engine and
// the ceiling together) and the output's true peak, carried from the audio
// thread to an editor. The audio thread measures only while an editor wants
// them (Instance::wantMeters); otherwise its blocks run exactly as without.
//
// Gain reduction is how far the output stands below what the Gain's target
// alone would give, measured on peaks: the output is cut into stretches of
// 512 frames (about 11 ms at 48 kHz, finer than an editor's 30 fps look),
// each beside the 512 input frames it was made from (latency frames
// earlier); a stretch's ratio is its largest |output| over the
// largest |TargetGain × input| of those, and a block reads the least ratio
// of the stretches it completes, in dB (≤ 0). Where the gain holds still
// over a stretch (a segment's, the ceiling's) the ratio is that gain
// exactly; where it moves, the gain at the stretch's peak. Stretches whose
// target times input stays under kQuietFloor do not count, nor do those
// made from input before metering started: there the ratio says nothing.
//
// The true peak is a display figure: the block's largest sample, and around
// the largest sample of its loudest stretch the 4x grid by cubic
// interpolation. It may read under the true-peak measure where a peak
// between samples stands beside a smaller sample than that one; the ceiling
// itself decides from the exact detector.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "EditHost.h"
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

// What an editor shows of one channel since its last look: the editors'
// own record.
using MeterReading = EditMeter;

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
  // The reduction as its depth, 1 − ratio (≥ 0), so that both keep a
  // largest.
  std::array<HeldMax, kMaxChannels> depth;
  std::array<HeldMax, kMaxChannels> peak;
};

}  // namespace qorv
