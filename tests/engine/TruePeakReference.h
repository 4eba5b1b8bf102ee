// An independent measure of true peak for the tests: a 16x interpolation by
// a long windowed sinc, written apart from the engine's half-band stages, in
// double. Silence stands before and after the samples.
//
// Its band is that of the measure Qorv's documents name, `sox -v -b 99`
// (RateBandwidth in CeilingSoxTest checks it against sox itself): flat to
// 0.985 of the Nyquist frequency, -3 dB at 0.99, -30 dB by 0.995. A band
// that ends at the Nyquist frequency instead would read bursts of
// alternating samples without bound as it gets steeper (their edges sum
// 1 / (pi (n + 1/2)) over the burst), so the edge has to be stated.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qorv::test {

class Reference16 {
 public:
  static constexpr int kPhases = 16;
  static constexpr int kHalf = 384;          // taps per phase either side
  static constexpr double kCutoff = 0.9915;  // -6 dB point, of the Nyquist frequency
  static constexpr double kBeta = 8.0;       // Kaiser window: about 80 dB of rejection

  Reference16() : taps(std::size_t(kPhases) * 2 * kHalf) {
    const double pi = 3.14159265358979323846;
    auto bessel = [](double x) {
      double sum = 1.0, term = 1.0;
      for (int k = 1; k < 200; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
      }
      return sum;
    };
    for (int p = 0; p < kPhases; ++p) {
      double* h = taps.data() + std::size_t(p) * 2 * kHalf;
      double a = 0.0, sum = 0.0;
      for (int k = 0; k < 2 * kHalf; ++k) {
        // tap k weighs sample n + 1 - kHalf + k for the point n + p / 16
        const double t = double(k + 1 - kHalf) - double(p) / kPhases;
        const double u = t / (kHalf + 1.0);
        const double w =
            std::fabs(u) < 1.0 ? bessel(kBeta * std::sqrt(1.0 - u * u)) / bessel(kBeta) : 0.0;
        const double x = pi * kCutoff * t;
        h[k] = (t == 0.0 ? 1.0 : std::sin(x) / x) * kCutoff * w;
        sum += h[k];
      }
      for (int k = 0; k < 2 * kHalf; ++k) {
        h[k] /= sum;  // unity gain at 0 Hz in every phase
        a += std::fabs(h[k]);
      }
      l1 = std::max(l1, a);
    }
  }

  // The gain of the interpolation at a frequency (of the Nyquist frequency)
  // for a point p / 16 past a sample.
  double response(double ofNyquist, int p) const {
    const double pi = 3.14159265358979323846;
    const double* h = taps.data() + std::size_t(p) * 2 * kHalf;
    double re = 0.0, im = 0.0;
    for (int k = 0; k < 2 * kHalf; ++k) {
      re += h[k] * std::cos(pi * ofNyquist * (k + 1 - kHalf));
      im += h[k] * std::sin(pi * ofNyquist * (k + 1 - kHalf));
    }
    return std::hypot(re, im);
  }

  // The largest magnitude over the samples and the 15 points between each
  // pair of them, from first to last (indices into x).
  double peak(const std::vector<float>& x, std::size_t first = 0,
              std::size_t last = std::size_t(-1)) const {
    const std::size_t n = x.size();
    last = std::min(last, n);
    std::vector<double> padded(n + 2 * kHalf + 2, 0.0);
    for (std::size_t i = 0; i < n; ++i) padded[i + kHalf] = double(x[i]);
    // Maxima over blocks to skip stretches that cannot beat the largest so
    // far: a point reads kHalf samples either side.
    const std::size_t kBlock = kHalf;
    std::vector<double> blockMax((n + kBlock - 1) / kBlock + 2, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      blockMax[i / kBlock] = std::max(blockMax[i / kBlock], std::fabs(double(x[i])));
    double best = 0.0;
    for (std::size_t i = first; i < last; ++i) best = std::max(best, std::fabs(double(x[i])));
    for (std::size_t i = first; i < last; ++i) {
      const std::size_t b = i / kBlock;
      double near = std::max(blockMax[b], blockMax[b + 1]);
      if (b > 0) near = std::max(near, blockMax[b - 1]);
      if (near * l1 <= best) continue;
      // padded[i + 1 + k] is x[i + 1 - kHalf + k]
      const double* v = padded.data() + i + 1;
      for (int p = 1; p < kPhases; ++p) {
        const double* h = taps.data() + std::size_t(p) * 2 * kHalf;
        double y0 = 0.0, y1 = 0.0, y2 = 0.0, y3 = 0.0;
        for (std::size_t k = 0; k < 2 * kHalf; k += 4) {
          y0 += h[k] * v[k];
          y1 += h[k + 1] * v[k + 1];
          y2 += h[k + 2] * v[k + 2];
          y3 += h[k + 3] * v[k + 3];
        }
        best = std::max(best, std::fabs((y0 + y1) + (y2 + y3)));
      }
    }
    return best;
  }

 private:
  std::vector<double> taps;
  double l1 = 0.0;
};

inline double dB(double v) { return 20.0 * std::log10(v); }

}  // namespace qorv::test
