// The body stage: samples FirstM .. sampleFrames - 1, from the block's first
// zero crossing on, cut into segments with their own gains.
#pragma once

#include <cstdint>

namespace qorv::engine {

// x is the channel's input, out its output, n sampleFrames. Writes
// out[FirstM .. n - 1] and returns the gain of the last segment (1.0 when the
// body is empty). Reads no input sample before FirstM and writes no output
// sample before it, and reads each input sample before the output at that
// index is written, so x may equal out.
float processBody(const float* x, float* out, std::int32_t n, std::int32_t FirstM,
                  float TargetGain) noexcept;

}  // namespace qorv::engine
