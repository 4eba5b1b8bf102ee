// One channel's true-peak ceiling: a stage after the streaming engine that
// finds peaks between samples by oversampling and lowers the gain smoothly
// ahead of them, so the output's true peak stays at or under the ceiling.
// Its output is its input delayed by a fixed number of frames, with or
// without a ceiling, so switching it never moves the signal in time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qorv::engine {

class CeilingChannel {
 public:
  // The frames the stage delays its input by at a sample rate.
  static std::uint32_t delayFor(double sampleRate) noexcept;

  // Main thread, never while a block runs: allocates for the rate and starts
  // afresh. False, keeping what was there, when memory runs out.
  bool prepare(double sampleRate);
  std::uint32_t delay() const noexcept { return D; }

  // Audio thread: silence in the delay, no reduction.
  void reset() noexcept;

  // Audio thread. input and output may be the same memory. ceiling is the
  // largest true peak as a linear amplitude (0 < ceiling <= 1); a ceiling
  // of 0 or less is Off: the output is the input delayed, bit for bit.
  void process(const float* input, float* output, std::int32_t n, float ceiling) noexcept;

  // The deepest gain reduction applied in the last process call (1.0: none),
  // for meters.
  float lastReduction() const noexcept { return reduction; }

 private:
  std::uint32_t D = 0;
  std::unique_ptr<float[]> ring;
  std::uint32_t pos = 0;
  float reduction = 1.0f;
};

}  // namespace qorv::engine
