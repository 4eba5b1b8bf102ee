// One channel's block through the maximizer. Called on the audio thread: no
// allocation, no locks, no system calls.
#pragma once

#include <cstdint>

namespace qorv::engine {

// Processes input[0 .. sampleFrames-1] into output (which may be the same
// memory) at the linear TargetGain, continuing from the channel's carried
// state and leaving the state for the next block. sampleFrames <= 0 touches
// no sample, sets lastSegmentGain to 1.0 and keeps lastOutputSample. A NaN
// sample comes out as NaN at its own index and takes part in no peak; a NaN
// last output sample is carried as 0.0. Infinite samples count as full
// scale.
void processChannel(const float* input, float* output, std::int32_t sampleFrames, float TargetGain,
                    float& lastSegmentGain, float& lastOutputSample) noexcept;

}  // namespace qorv::engine
