// The body stage: samples FirstM .. sampleFrames - 1, from the block's first
// zero crossing on, cut into segments with their own gains.
#pragma once

#include <cstdint>

namespace qorv {

// Writes output[FirstM .. sampleFrames - 1] and returns the gain of the last
// segment (1.0 when the body is empty). Reads no input sample before FirstM
// and writes no output sample before it, and reads each input sample before
// the output at that index is written, so input may equal output.
float processBody(const float* input, float* output, std::int32_t sampleFrames, std::int32_t FirstM,
                  float TargetGain) noexcept;

}  // namespace qorv
