#include "Processor.h"

#include <algorithm>
#include <limits>

#include "GainDb.h"
#include "Levels.h"
#include "Maximizer.h"

namespace qorv {

float targetGainOf(float gain) noexcept {
  // A Gain far above 1.0 (stored unclamped) gives a gainDb whose linear gain
  // overflows to infinity, and silence times infinity is NaN. The largest
  // float acts the same on every sample that is not silent.
  return std::min(dbToLinear(static_cast<float>(gainDbOf(gain))),
                  std::numeric_limits<float>::max());
}

void Processor::setChannelsInUse(std::int32_t channels) noexcept {
  inUse.store(std::clamp(channels, std::int32_t{0}, kMaxChannels), std::memory_order_relaxed);
}

void Processor::process(const float* const* inputs, float* const* outputs, std::int32_t channels,
                        std::int32_t frames) noexcept {
  const float TargetGain = targetGainOf(getGain());
  const bool haveBuffers = frames > 0 && inputs != nullptr && outputs != nullptr;
  const std::int32_t count = std::min(channels, kMaxChannels);
  for (std::int32_t ch = 0; ch < count; ++ch) {
    const float* input = haveBuffers ? inputs[ch] : nullptr;
    float* output = haveBuffers ? outputs[ch] : nullptr;
    const std::int32_t n = input != nullptr && output != nullptr ? frames : 0;
    processChannel(input, output, n, TargetGain, lastSegmentGain[ch], lastOutputSample[ch]);
  }
}

void Processor::resetState() noexcept {
  lastSegmentGain.fill(1.0f);
  lastOutputSample.fill(0.0f);
}

}  // namespace qorv
