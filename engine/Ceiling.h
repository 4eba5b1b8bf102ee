// One channel's true-peak ceiling: a stage after the streaming engine that
// finds peaks between samples by oversampling and lowers the gain smoothly
// ahead of them, so the output's true peak stays at or under the ceiling.
// Its output is its input delayed by a fixed number of frames, with or
// without a ceiling, so switching it never moves the signal in time.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "TruePeak.h"

namespace qorv::engine {

class CeilingChannel {
 public:
  // The frames the stage delays its input by at a sample rate.
  static std::uint32_t delayFor(double sampleRate) noexcept;
  // The memory one channel holds at a sample rate, itself included.
  static std::size_t bytesFor(double sampleRate) noexcept;

  // Main thread, never while a block runs: allocates for the rate and starts
  // afresh. False, keeping what was there, when memory runs out.
  bool prepare(double sampleRate);
  std::uint32_t delay() const noexcept { return D; }

  // Audio thread: silence in the delay, no reduction.
  void reset() noexcept;

  // Audio thread. input and output may be the same memory. ceiling is the
  // largest true peak as a linear amplitude (0 < ceiling <= 1); a ceiling
  // of 0 or less is Off: the output is the input delayed, bit for bit. A new
  // ceiling applies to the input from this call on, and so reaches the
  // output smoothly over the delay; after Off the gain recovers to exactly
  // 1.0 and the output is the bare delayed input again.
  void process(const float* input, float* output, std::int32_t n, float ceiling) noexcept;

  // The bare delay done by the stage before, which keeps the stage's input
  // history for it (a stream that holds its output's past anyway): while
  // passesThrough(ceiling) holds, process would write the input delayed and
  // nothing else, so the caller may write that itself and call skip
  // instead. Before the next process call after a skip, restore hands
  // back the input's history: recent[0 .. history() - 1], the latest
  // inputs, oldest first (silence before the first). The output is then
  // the same, bit for bit, as if process had run throughout.
  bool passesThrough(float ceiling) const noexcept;
  std::uint32_t history() const noexcept;
  // The most history() answers at any rate.
  static constexpr std::uint32_t kMaxHistory = 768;
  void skip(std::int32_t n) noexcept;
  bool needsRestore() const noexcept { return stale; }
  void restore(const float* recent) noexcept;

  // The deepest gain reduction applied in the last process call (1.0: none),
  // for meters.
  float lastReduction() const noexcept { return reduction; }

  // The content near the Nyquist frequency is measured over kEdgeSpan
  // frames twice (a triangle), and each interval takes the largest of it
  // within kEdgeSpread frames: that content's peaks lie between the samples
  // where the measure crosses zero.
  static constexpr std::int32_t kEdgeSpan = 16;
  static constexpr std::int32_t kEdgeSpread = 8;
  static constexpr std::int32_t kEdgeReach = kEdgeSpan - 1 + kEdgeSpread;
  // The edge margin's whole vectors read up to this many frames past its
  // reach; detection keeps room for them after the latest input.
  static constexpr std::int32_t kEdgeOverread = 21;
  // What detection reads around an interval: kBefore frames before, kAfter
  // after (the latency of its peak).
  static constexpr std::int32_t kBefore = std::max(truepeak::kShortBefore, kEdgeReach);
  static constexpr std::int32_t kAfter = std::max(truepeak::kShortAfter, kEdgeReach);

  // Frames per pass over the input, and the most groups of 8 frames a pass
  // closes.
  static constexpr std::int32_t kChunk = 128;
  static constexpr std::int32_t kMostClosed = kChunk / 8 + 1;

 private:
  static constexpr std::int32_t kHistory = kBefore + kAfter;

  // Off with no reduction under way: the bare delay, by spans.
  void off(const float* input, float* output, std::int32_t n) noexcept;
  bool idle() const noexcept;

  static constexpr std::uint32_t kAnchors = 128;  // a power of two above the delay's groups

  std::uint32_t D = 0;
  std::uint32_t S = 0;       // the box's half-width in groups: it spans 2S + 1
  std::uint32_t late = 0;    // groups between a need's group and its frames' output
  std::uint32_t window = 0;  // groups whose least need a held gain obeys: 2S + 4
  std::uint32_t wBox = 0;    // 2S + 1
  std::int64_t step = 0;     // the release: the gain's rise per group

  std::unique_ptr<float[]> ring;  // D frames of input
  // The last window - 1 groups' needs and the last wBox held gains, oldest
  // first, each followed by room for what a chunk adds to them.
  std::unique_ptr<std::int32_t[]> minima;
  std::unique_ptr<std::int32_t[]> box;
  std::array<float, kAnchors> anchors{};  // the gain at each group's first frame
  std::array<float, kHistory + kChunk + kEdgeOverread> detect{};

  std::uint32_t pos = 0;
  std::uint32_t frame = 0;  // frames in the current group
  std::uint32_t group = 0;  // groups closed (modulo kAnchors is enough)
  std::uint32_t calm = 0;   // anchors of exactly 1.0 in a row, up to late + 2
  float groupPeak = 0.0f;   // the current group's largest peak so far
  std::int64_t sum = 0;
  std::int32_t held = 0;
  float reduction = 1.0f;
  bool stale = false;  // skipped: the ring and detection wait for restore
};

}  // namespace qorv::engine
