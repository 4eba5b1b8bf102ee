#include "Reference.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Support.h"

namespace qorv::render::test {

double referenceTruePeak(const std::vector<float>& samples, double band) {
  constexpr int kUp = 16, kHalf = 600;
  std::vector<double> kernel(2 * kHalf * kUp + 1);  // at distances (i - kHalf*kUp) / 16
  for (std::size_t i = 0; i < kernel.size(); ++i) {
    const double d = (static_cast<double>(i) - kHalf * kUp) / kUp;
    const double w =
        0.42 + 0.5 * std::cos(M_PI * d / kHalf) + 0.08 * std::cos(2 * M_PI * d / kHalf);
    const double a = 2.0 * band * d;
    kernel[i] = 2.0 * band * (a == 0.0 ? 1.0 : std::sin(M_PI * a) / (M_PI * a)) * w;
  }
  const auto n = static_cast<long>(samples.size());
  // The value at t = m / 16 (m may run past either end, into the silence).
  auto at = [&](long m) {
    double sum = 0.0;
    const long first = std::max(0L, (m - kHalf * kUp + kUp - 1) / kUp);
    const long last = std::min(n - 1, (m + kHalf * kUp) / kUp);
    for (long k = first; k <= last; ++k)
      sum += static_cast<double>(samples[static_cast<std::size_t>(k)]) *
             kernel[static_cast<std::size_t>(m - k * kUp + kHalf * kUp)];
    return std::abs(sum);
  };
  // Every point would take long; first every half sample, then all sixteen
  // only near the halves within 4 dB of the largest (a signal of this band
  // cannot rise more than 3.2 dB between half-sample points).
  std::vector<double> halves;
  double top = 0.0;
  for (long m = -kHalf * kUp; m < (n + kHalf) * kUp; m += kUp / 2) {
    halves.push_back(at(m));
    top = std::max(top, halves.back());
  }
  double peak = 0.0;
  for (std::size_t i = 0; i < halves.size(); ++i) {
    if (halves[i] < top * 0.63) continue;
    const long m = -kHalf * kUp + static_cast<long>(i) * (kUp / 2);
    for (long r = -kUp / 2; r <= kUp / 2; ++r) peak = std::max(peak, at(m + r));
  }
  return peak;
}

std::vector<double> soxTruePeakDb(const std::string& file, double bandPercent) {
  const std::string sox = findProgram("sox");
  if (sox.empty()) return {};
  char band[16];
  std::snprintf(band, sizeof band, "%g", bandPercent);
  const RunResult r =
      run({sox, file, "-n", "vol", "-10dB", "rate", "-v", "-b", band, "768k", "stats"}, "/");
  std::istringstream lines(r.err);
  std::vector<double> out;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("Pk lev dB")) continue;
    std::istringstream cells(line.substr(9));
    for (double x; cells >> x;) out.push_back(x + 10.0);
  }
  // Several channels: the first column is the overall figure.
  if (out.size() > 1) out.erase(out.begin());
  return out;
}

}  // namespace qorv::render::test
