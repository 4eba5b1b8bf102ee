// The head stage: samples 0 .. FirstM - 1, which continue the previous
// block's last sign run.
#pragma once

#include <cstdint>

#include "Exact.h"

namespace qorv::engine {

// The gain the head ramps to, from the largest input magnitude among its
// samples. Compared unrounded, unlike the body's segment gains.
inline float headGain(float largest, float TargetGain) noexcept {
  // clip(largest, 0, 1) for a magnitude, without the general steps.
  const float HeadPeak = exact::clipPosition(largest);
  return static_cast<double>(HeadPeak) * static_cast<double>(TargetGain) < 1.0
             ? TargetGain
             : static_cast<float>(1.0 / static_cast<double>(HeadPeak));
}

// x is the channel's input, out its output, F the head's length FirstM.
// Writes out[0 .. F - 1], using those output samples themselves as the
// scratch of the fold-back; each input sample is read before the output at
// its index is written, so x may equal out. largest is the largest input
// magnitude among those samples.
void processHead(const float* x, float* out, std::int32_t F, float largest, float TargetGain,
                 float lastSegmentGain, float lastOutputSample) noexcept;

}  // namespace qorv::engine
