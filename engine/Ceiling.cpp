#include "Ceiling.h"

#include <new>

namespace qorv::engine {

// Placeholder: a pure delay until the true-peak stage lands.

std::uint32_t CeilingChannel::delayFor(double sampleRate) noexcept {
  return sampleRate <= 48000.0 ? 64 : sampleRate <= 96000.0 ? 128 : 256;
}

bool CeilingChannel::prepare(double sampleRate) {
  const std::uint32_t frames = delayFor(sampleRate);
  std::unique_ptr<float[]> memory(new (std::nothrow) float[frames]);
  if (!memory) return false;
  ring = std::move(memory);
  D = frames;
  reset();
  return true;
}

void CeilingChannel::reset() noexcept {
  for (std::uint32_t i = 0; i < D; ++i) ring[i] = 0.0f;
  pos = 0;
  reduction = 1.0f;
}

void CeilingChannel::process(const float* input, float* output, std::int32_t n,
                             float /*ceiling*/) noexcept {
  if (!ring) return;
  for (std::int32_t i = 0; i < n; ++i) {
    const float in = input[i];
    output[i] = ring[pos];
    ring[pos] = in;
    pos = pos + 1 == D ? 0 : pos + 1;
  }
}

}  // namespace qorv::engine
