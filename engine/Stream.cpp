#include "Stream.h"

#include <new>

namespace qorv::engine {

// Placeholder: a pure delay of L frames until the streaming maximizer lands.

std::uint32_t streamLookahead(double sampleRate) noexcept {
  if (sampleRate <= 48000.0) return 4096;
  if (sampleRate <= 96000.0) return 8192;
  return 16384;
}

std::size_t StreamChannel::bytesFor(std::uint32_t frames) noexcept {
  return sizeof(float) * frames;
}

bool StreamChannel::prepare(std::uint32_t frames) {
  std::unique_ptr<float[]> memory(new (std::nothrow) float[frames == 0 ? 1 : frames]);
  if (!memory) return false;
  ring = std::move(memory);
  L = frames;
  reset();
  return true;
}

void StreamChannel::reset() noexcept {
  for (std::uint32_t i = 0; i < L; ++i) ring[i] = 0.0f;
  pos = 0;
  cuts = 0;
}

void StreamChannel::process(const float* input, float* output, std::int32_t n,
                            float /*TargetGain*/) noexcept {
  if (!ring) return;
  for (std::int32_t i = 0; i < n; ++i) {
    const float in = input[i];
    if (L == 0) {
      output[i] = in;
      continue;
    }
    output[i] = ring[pos];
    ring[pos] = in;
    pos = pos + 1 == L ? 0 : pos + 1;
  }
}

}  // namespace qorv::engine
