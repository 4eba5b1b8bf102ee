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
  return std::min(engine::dbToLinear(static_cast<float>(gainDbOf(gain))),
                  std::numeric_limits<float>::max());
}

void Processor::setChannelsInUse(std::int32_t channels) noexcept {
  inUse.store(std::clamp(channels, std::int32_t{0}, kMaxChannels), std::memory_order_relaxed);
}

namespace {

// Whether channel ch's output is the input buffer of another channel still
// to be processed: writing it now would change what that one reads.
bool overwritesPendingInput(const float* const* inputs, float* const* outputs, std::int32_t ch,
                            std::int32_t count, const bool* done) noexcept {
  if (outputs[ch] == nullptr) return false;
  for (std::int32_t other = 0; other < count; ++other)
    if (other != ch && !done[other] && inputs[other] == outputs[ch]) return true;
  return false;
}

// Whether, in index order, some output would be written over a later
// channel's input. Hosts seldom do that; the check keeps them on the plain
// loop.
bool indexOrderOverwrites(const float* const* inputs, float* const* outputs,
                          std::int32_t count) noexcept {
  for (std::int32_t ch = 0; ch < count; ++ch)
    for (std::int32_t later = ch + 1; later < count; ++later)
      if (outputs[ch] != nullptr && inputs[later] == outputs[ch]) return true;
  return false;
}

}  // namespace

void Processor::process(const float* const* inputs, float* const* outputs, std::int32_t channels,
                        std::int32_t frames) noexcept {
  const float TargetGain = targetGainOf(getGain());
  const bool haveBuffers = frames > 0 && inputs != nullptr && outputs != nullptr;
  const std::int32_t count = std::min(channels, kMaxChannels);
  auto processOne = [&](std::int32_t ch) {
    const float* input = haveBuffers ? inputs[ch] : nullptr;
    float* output = haveBuffers ? outputs[ch] : nullptr;
    const std::int32_t n = input != nullptr && output != nullptr ? frames : 0;
    engine::processChannel(input, output, n, TargetGain, lastSegmentGain[ch], lastOutputSample[ch]);
  };
  if (!haveBuffers || !indexOrderOverwrites(inputs, outputs, count)) {
    for (std::int32_t ch = 0; ch < count; ++ch) processOne(ch);
    return;
  }
  // Hosts may put any output on any input's buffer (LV2 allows it unless a
  // plug-in declares itself in-place broken). A channel whose output is
  // another's pending input waits until that one has read it; where every
  // waiting channel waits for another (a swap, or all ports on one buffer),
  // the lowest goes first.
  bool done[kMaxChannels] = {};
  for (std::int32_t step = 0; step < count; ++step) {
    std::int32_t ch = -1;
    for (std::int32_t c = 0; c < count && ch < 0; ++c)
      if (!done[c] && !overwritesPendingInput(inputs, outputs, c, count, done)) ch = c;
    for (std::int32_t c = 0; c < count && ch < 0; ++c)
      if (!done[c]) ch = c;
    done[ch] = true;
    processOne(ch);
  }
}

void Processor::processSeparate(const float* const* inputs, float* const* outputs,
                                std::int32_t channels, std::int32_t frames) noexcept {
  const float TargetGain = targetGainOf(getGain());
  const std::int32_t count = std::min(channels, kMaxChannels);
  for (std::int32_t ch = 0; ch < count; ++ch) {
    const float* input = inputs[ch];
    float* output = outputs[ch];
    const std::int32_t n = input != nullptr && output != nullptr ? frames : 0;
    engine::processChannel(input, output, n, TargetGain, lastSegmentGain[ch], lastOutputSample[ch]);
  }
}

void Processor::resetState() noexcept {
  lastSegmentGain.fill(1.0f);
  lastOutputSample.fill(0.0f);
}

}  // namespace qorv
