#include "Levels.h"

#include <cmath>

#include "DbTable.h"

namespace qorv::engine {

float dbToLinear(float x) noexcept {
  const double db = static_cast<double>(x);
  if (!(db > -90.0)) return 0.0f;  // NaN too
  // Whole decibels from the table: C runtimes' power functions need not
  // round alike, and the engine's output is the same on every platform.
  if (const float* exact = dbTableEntry(x)) return *exact;
  return static_cast<float>(std::pow(10.0, db * 0.05));
}

float clip(float x, float lo, float hi) noexcept {
  // Beyond the bounds the bound itself: the branch-free steps drift from
  // about 512 on and break down at 2^24 and for infinities. A NaN fails both
  // tests and stays NaN.
  if (x >= hi) return hi;
  if (x <= lo) return lo;
  const double X = static_cast<double>(x), Lo = static_cast<double>(lo),
               Hi = static_cast<double>(hi);
  const float a = std::fabs(static_cast<float>(X - Lo));
  const float b = std::fabs(static_cast<float>(X - Hi));
  float s = static_cast<float>(static_cast<double>(a) + Lo + Hi);
  s = static_cast<float>(static_cast<double>(s) - static_cast<double>(b));
  return static_cast<float>(static_cast<double>(s) * 0.5);
}

float hermite(float t, float p0, float m0, float p1, float m1) noexcept {
  const double T = static_cast<double>(t);
  const double t2 = T * T;
  const double t3 = t2 * T;
  const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
  const double h10 = t3 - 2.0 * t2 + T;
  const double h01 = -2.0 * t3 + 3.0 * t2;
  const double h11 = t3 - t2;
  return static_cast<float>(h00 * static_cast<double>(p0) + h10 * static_cast<double>(m0) +
                            h01 * static_cast<double>(p1) + h11 * static_cast<double>(m1));
}

}  // namespace qorv::engine
