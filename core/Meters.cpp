#include "Meters.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qorv {

void HeldMax::push(float value) noexcept {
  const std::uint32_t a = ack.load(std::memory_order_relaxed);
  if (a != seenAck) {
    seenAck = a;
    // The reader has seen every block up to a: keep only those after it.
    // When more than kRecent came since, keep them all: a value may then
    // show twice, never go missing.
    if (count - a < kRecent) {
      held = 0.0f;
      for (std::uint32_t c = a + 1; c != count + 1; ++c) held = std::max(held, recent[c % kRecent]);
    }
  }
  ++count;
  recent[count % kRecent] = value;
  held = std::max(held, value);
  word.store(static_cast<std::uint64_t>(count) << 32 | std::bit_cast<std::uint32_t>(held),
             std::memory_order_relaxed);
}

float HeldMax::take() noexcept {
  const std::uint64_t w = word.load(std::memory_order_relaxed);
  const auto c = static_cast<std::uint32_t>(w >> 32);
  if (c == lastTaken) return 0.0f;
  lastTaken = c;
  ack.store(c, std::memory_order_relaxed);
  return std::bit_cast<float>(static_cast<std::uint32_t>(w));
}

void Meters::push(std::int32_t channel, float reduction, float truePeak) noexcept {
  if (channel < 0 || channel >= kMaxChannels) return;
  const auto k = static_cast<std::size_t>(channel);
  // The depth as 1 − ratio, largest where the ratio is least; the reader
  // takes the logarithm, not the audio thread.
  depth[k].push(reduction < 1.0f ? 1.0f - std::max(reduction, 0.0f) : 0.0f);
  peak[k].push(truePeak);
}

MeterReading Meters::take(std::int32_t channel) noexcept {
  if (channel < 0 || channel >= kMaxChannels) return {};
  const auto k = static_cast<std::size_t>(channel);
  MeterReading r;
  const float d = depth[k].take();
  r.reductionDb = d > 0.0f ? 20.0f * std::log10(std::max(1.0f - d, 1.0e-10f)) : 0.0f;
  r.truePeak = peak[k].take();
  return r;
}

}  // namespace qorv
