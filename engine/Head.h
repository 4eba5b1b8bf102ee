// The head stage: samples 0 .. FirstM - 1, which continue the previous
// block's last sign run.
#pragma once

#include <cstdint>

namespace qorv {

// x is the channel's input, out its output, F the head's length FirstM.
// Writes out[0 .. F - 1], using those output samples themselves as the
// scratch of the fold-back; each input sample is read before the output at
// its index is written, so x may equal out. largest is the largest input
// magnitude among those samples.
void processHead(const float* x, float* out, std::int32_t F, float largest, float TargetGain,
                 float lastSegmentGain, float lastOutputSample) noexcept;

}  // namespace qorv
