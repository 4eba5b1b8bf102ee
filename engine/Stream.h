// One channel of the maximizer over a stream: it holds back L frames of
// lookahead so that every segment is decided from the whole of the input it
// depends on, and its output is the whole-stream result delayed by L frames
// whatever the host's blocks. Audio thread: process, reset. Main thread:
// prepare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Peaks.h"

namespace qorv::engine::segment {
class ConstantRun;
}  // namespace qorv::engine::segment

namespace qorv::engine {

// The lookahead for a sample rate: about 90 ms.
std::uint32_t streamLookahead(double sampleRate) noexcept;

class StreamChannel {
 public:
  // The largest lookahead prepare takes.
  static constexpr std::uint32_t kMaxLookahead = 1u << 24;

  // The memory one channel holds for a lookahead of L frames and `extra`
  // frames of output kept besides: the object and its buffer of
  // 2L + 1 + extra frames (L + 257 + extra below L = 256), one float each.
  static std::size_t bytesFor(std::uint32_t L, std::uint32_t extra = 0) noexcept;

  // Main thread, never while a block runs: allocates for L frames and starts
  // a new stream, keeping `extra` frames of final output besides, so that
  // a stage after it can delay the output by up to that many frames without
  // a copy of its own. False, keeping what was there, when memory runs out
  // or L or extra is above kMaxLookahead.
  bool prepare(std::uint32_t L, std::uint32_t extra = 0);
  std::uint32_t lookahead() const noexcept { return L; }
  std::uint32_t extraDelay() const noexcept { return extra; }

  // Audio thread: a new stream (the carried state of a new instance, the
  // lookahead filled with silence).
  void reset() noexcept;

  // For a meter beside the stream, taken from the copies it makes anyway:
  // the largest magnitude of each piece of the call's input and of its
  // output, each side cut by its own cuts (output may be null).
  struct Peaks {
    peaks::Cuts inputCuts, outputCuts;
    float* input = nullptr;
    float* output = nullptr;
  };

  // Audio thread. Reads input[0 .. n-1] and writes output[0 .. n-1] (which
  // may be the same memory): the whole-stream result delayed by L + delay
  // frames (delay at most extraDelay(); silence before the stream's first
  // frame). TargetGain applies to segments that begin at or after this
  // call's first frame. Nothing is written before prepare. With peaks, the
  // input's and output's are raised there too.
  void process(const float* input, float* output, std::int32_t n, float TargetGain,
               std::uint32_t delay = 0, const Peaks* peaks = nullptr) noexcept;

  // Audio thread: the last count outputs at a delay of L, oldest first, as
  // process wrote them or would have (count at most extraDelay() + 1;
  // silence before the stream's first frame and before prepare).
  void recent(float* to, std::uint32_t count) const noexcept;

  // Segments cut short because they outgrew the lookahead, since reset.
  std::uint64_t forcedCuts() const noexcept { return cuts; }

 private:
  void makeRoom(std::int32_t frames) noexcept;
  void decide(float TargetGain) noexcept;
  void finishHead(std::int64_t F, bool cut) noexcept;
  // The open segment, ending (as the scan found it, in buffer indices) at end
  // with its peak at peak.
  void finishSegment(std::int32_t end, std::int32_t peak, bool cut, float TargetGain,
                     segment::ConstantRun& run) noexcept;
  // The segments from the open one up to end, all at TargetGain and within
  // full scale there, scanned no further than limit.
  void finishQuietStretch(std::int32_t end, std::int32_t limit, float TargetGain,
                          segment::ConstantRun& run) noexcept;

  std::uint32_t L = 0;
  std::uint32_t extra = 0;
  // Frames taken in at most per pass: the buffer holds L + 1 + extra + chunk.
  std::int32_t chunk = 0;
  std::int32_t capacity = 0;
  // Input until its segment is written, output from then on, in place as
  // the block body runs. buffer[0] is stream frame base.
  std::unique_ptr<float[]> buffer;

  // Carried state, in stream frames. Frames 0 .. received - 1 have arrived;
  // the segment at pending (the head while headPending) is still open,
  // with no sign change in pending + 1 .. scanned - 1; outputs before
  // settled are final, and the open segment is cut at settled + L.
  std::int64_t base = 0;
  std::int64_t received = 0;
  bool headPending = true;
  std::int64_t pending = 0;
  std::int64_t scanned = 1;
  std::int64_t settled = 0;
  float pendingGain = 1.0f;  // TargetGain where the open segment began
  // The segment before the open one: its gain, and its peak when a falling
  // gain into the open one comes out over its tail (-1 when none does).
  float previousGain = 1.0f;
  std::int64_t previousPeak = -1;
  bool firstSegment = false;  // the open one is segment 1, ramping from frame 0
  // The open segment's peak over pending .. scanned - 1 (-1 when none is
  // above 0) and its magnitude, while scanned > pending + 1.
  std::int64_t openPeak = -1;
  float openLargest = 0.0f;
  std::uint64_t cuts = 0;
};

}  // namespace qorv::engine
