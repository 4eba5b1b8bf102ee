// What the core's instance tests feed and compare: six channels of program
// material and a bit-for-bit comparison.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "Processor.h"
#include "Signals.h"

namespace coretest {

using Channels = std::vector<std::vector<float>>;

// Enveloped tones and noise, each channel its own, so that where a block is
// cut changes the engine's output.
inline Channels material(std::size_t frames, unsigned seed = 1) {
  std::mt19937 rng(seed);
  Channels c;
  for (std::int32_t ch = 0; ch < qorv::kMaxChannels; ++ch)
    c.push_back(qorv::test::makeSignal(qorv::test::Signal::Program, frames, rng));
  return c;
}

inline ::testing::AssertionResult sameBits(const Channels& a, const Channels& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "channel counts differ";
  for (std::size_t ch = 0; ch < a.size(); ++ch) {
    if (a[ch].size() != b[ch].size())
      return ::testing::AssertionFailure() << "channel " << ch << ": lengths differ";
    for (std::size_t i = 0; i < a[ch].size(); ++i)
      if (std::bit_cast<std::uint32_t>(a[ch][i]) != std::bit_cast<std::uint32_t>(b[ch][i]))
        return ::testing::AssertionFailure()
               << "channel " << ch << " frame " << i << ": " << a[ch][i] << " vs " << b[ch][i];
  }
  return ::testing::AssertionSuccess();
}

// The pointers for frames inAt … of each input and outAt … (inAt … unless
// given) of each output.
struct Pointers {
  static constexpr std::size_t kSame = SIZE_MAX;
  Pointers(const Channels& in, Channels& out, std::size_t inAt = 0, std::size_t outAt = kSame) {
    for (std::size_t ch = 0; ch < in.size(); ++ch) {
      inputs.push_back(in[ch].data() + inAt);
      outputs.push_back(out[ch].data() + (outAt == kSame ? inAt : outAt));
    }
  }
  std::vector<const float*> inputs;
  std::vector<float*> outputs;
};

}  // namespace coretest
