// Small helpers shared by the engine tests.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Levels.h"
#include "Maximizer.h"

namespace qorv::test {

inline std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Equal bits, or both NaN (a NaN's payload is not part of the contract).
inline bool sameSample(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b);
}

inline float targetGain(int gainDb) { return engine::dbToLinear(static_cast<float>(gainDb)); }

// TargetGain at the knob's middle, 12 dB, used by most worked examples.
inline float halfGain() { return targetGain(12); }

struct ChannelState {
  float lastSegmentGain = 1.0f;
  float lastOutputSample = 0.0f;
};

inline std::vector<float> runEngine(const std::vector<float>& input, float TargetGain,
                                    ChannelState& state) {
  std::vector<float> output(input.size(), 0.0f);
  engine::processChannel(input.data(), output.data(), static_cast<std::int32_t>(input.size()),
                         TargetGain, state.lastSegmentGain, state.lastOutputSample);
  return output;
}

inline std::vector<float> runEngine(const std::vector<float>& input, float TargetGain) {
  ChannelState state;
  return runEngine(input, TargetGain, state);
}

}  // namespace qorv::test
