// One channel of the maximizer over a stream: it holds back L frames of
// lookahead so that every segment is decided from the whole of the input it
// depends on, and its output is the whole-stream result delayed by L frames
// whatever the host's blocks. Audio thread: process, reset. Main thread:
// prepare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qorv::engine {

// The lookahead for a sample rate: about 90 ms.
std::uint32_t streamLookahead(double sampleRate) noexcept;

class StreamChannel {
 public:
  // The memory one channel holds for a lookahead of L frames.
  static std::size_t bytesFor(std::uint32_t L) noexcept;

  // Main thread, never while a block runs: allocates for L frames and starts
  // a new stream. False, keeping what was there, when memory runs out.
  bool prepare(std::uint32_t L);
  std::uint32_t lookahead() const noexcept { return L; }

  // Audio thread: a new stream (the carried state of a new instance, the
  // lookahead filled with silence).
  void reset() noexcept;

  // Audio thread. Reads input[0 .. n-1] and writes output[0 .. n-1] (which
  // may be the same memory): the whole-stream result delayed by L frames.
  // TargetGain applies to segments that begin at or after this call's first
  // frame. Nothing is written before prepare.
  void process(const float* input, float* output, std::int32_t n, float TargetGain) noexcept;

  // Segments cut short because they outgrew the lookahead, since reset.
  std::uint64_t forcedCuts() const noexcept { return cuts; }

 private:
  std::uint32_t L = 0;
  std::unique_ptr<float[]> ring;
  std::uint32_t pos = 0;
  std::uint64_t cuts = 0;
};

}  // namespace qorv::engine
