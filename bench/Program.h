// The programme material the benchmarks and the peer comparison share:
// six channels of enveloped tones and a little noise, peaks near -6 dBFS.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace bench {

constexpr int kChannels = 6;
constexpr std::size_t kLength = 65536;

// The first kLength frames are the same whatever the length only for
// channel 0: the noise is drawn channel after channel.
inline std::array<std::vector<float>, kChannels> programMaterial(std::size_t length = kLength) {
  std::array<std::vector<float>, kChannels> x;
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int ch = 0; ch < kChannels; ++ch) {
    const double c = ch;
    auto& v = x[static_cast<std::size_t>(ch)];
    v.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
      const double t = static_cast<double>(i);
      const double e = 0.6 + 0.4 * std::sin(t / (1400.0 + 110.0 * c));
      v[i] = static_cast<float>(0.3 * e * std::sin(t * (0.0144 + 0.0017 * c)) +
                                0.15 * std::sin(t * (0.0576 + 0.0038 * c) + 0.3) + 0.01 * u(rng));
    }
  }
  return x;
}

}  // namespace bench
