// An independent measure of true peak for the tests: a 16x interpolation by
// a long windowed sinc (256 taps per phase, Kaiser beta 10, cutoff at half
// the rate), written apart from the engine's half-band stages, in double.
// Silence stands before and after the samples.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qorv::test {

class Reference16 {
 public:
  static constexpr int kPhases = 16;
  static constexpr int kHalf = 128;

  Reference16() {
    const double pi = 3.14159265358979323846;
    auto bessel = [](double x) {
      double sum = 1.0, term = 1.0;
      for (int k = 1; k < 80; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
      }
      return sum;
    };
    for (int p = 0; p < kPhases; ++p) {
      double a = 0.0;
      for (int k = 0; k < 2 * kHalf; ++k) {
        // tap k weighs sample n + 1 - kHalf + k for the point n + p / 16
        const double t = double(k + 1 - kHalf) - double(p) / kPhases;
        const double u = t / (kHalf + 1.0);
        const double w =
            std::fabs(u) < 1.0 ? bessel(10.0 * std::sqrt(1.0 - u * u)) / bessel(10.0) : 0.0;
        const double sinc = t == 0.0 ? 1.0 : std::sin(pi * t) / (pi * t);
        taps[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] = sinc * w;
        a += std::fabs(sinc * w);
      }
      l1 = std::max(l1, a);
    }
  }

  // The largest magnitude over the samples and the 15 points between each
  // pair of them, from first to last (indices into x).
  double peak(const std::vector<float>& x, std::size_t first = 0,
              std::size_t last = std::size_t(-1)) const {
    const std::size_t n = x.size();
    last = std::min(last, n);
    std::vector<double> padded(n + 2 * kHalf + 2, 0.0);
    for (std::size_t i = 0; i < n; ++i) padded[i + kHalf] = double(x[i]);
    // Block maxima to skip stretches that cannot beat the largest so far.
    const std::size_t kBlock = 256;
    std::vector<double> blockMax((n + kBlock - 1) / kBlock + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      blockMax[i / kBlock] = std::max(blockMax[i / kBlock], std::fabs(double(x[i])));
    double best = 0.0;
    for (std::size_t i = first; i < last; ++i) best = std::max(best, std::fabs(double(x[i])));
    for (std::size_t i = first; i < last; ++i) {
      const std::size_t b = i / kBlock;
      double near = blockMax[b];
      if (b > 0) near = std::max(near, blockMax[b - 1]);
      near = std::max(near, blockMax[b + 1]);
      if (near * l1 <= best) continue;
      for (int p = 1; p < kPhases; ++p) {
        const auto& h = taps[static_cast<std::size_t>(p)];
        // padded[i + 1 + k] is x[i + 1 - kHalf + k]
        const double* v = padded.data() + i + 1;
        double y0 = 0.0, y1 = 0.0;
        for (std::size_t k = 0; k < 2 * kHalf; k += 2) {
          y0 += h[k] * v[k];
          y1 += h[k + 1] * v[k + 1];
        }
        const double y = y0 + y1;
        best = std::max(best, std::fabs(y));
      }
    }
    return best;
  }

 private:
  std::array<std::array<double, 2 * kHalf>, kPhases> taps{};
  double l1 = 0.0;
};

inline double dB(double v) { return 20.0 * std::log10(v); }

}  // namespace qorv::test
