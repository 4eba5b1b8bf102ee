// The head stage: samples 0 .. FirstM - 1, which continue the previous
// block's last sign run.
#pragma once

#include <cstdint>

namespace qorv {

// Writes output[0 .. FirstM - 1], using those output samples themselves as
// the scratch of the fold-back; each input sample is read before the output
// at its index is written, so input may equal output.
// largest is the largest input magnitude among those samples.
void processHead(const float* input, float* output, std::int32_t FirstM, float largest,
                 float TargetGain, float lastSegmentGain, float lastOutputSample) noexcept;

}  // namespace qorv
