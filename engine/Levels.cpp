#include "Levels.h"

#include <cmath>

namespace qorv {

float dbToLinear(float x) noexcept {
  if (!(static_cast<double>(x) > -90.0)) return 0.0f;
  return static_cast<float>(std::pow(10.0, static_cast<double>(x) * 0.05));
}

float clip(float x, float lo, float hi) noexcept {
  if (x >= hi) return hi;
  if (x <= lo) return lo;
  const float a = std::fabs(static_cast<float>(x - lo));
  const float b = std::fabs(static_cast<float>(x - hi));
  float s = static_cast<float>(static_cast<double>(a) + static_cast<double>(lo) +
                               static_cast<double>(hi));
  s = static_cast<float>(s - b);
  return static_cast<float>(static_cast<double>(s) * 0.5);
}

float hermite(float t, float p0, float m0, float p1, float m1) noexcept {
  const double tt = static_cast<double>(t);
  const double t2 = tt * tt;
  const double t3 = t2 * tt;
  const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
  const double h10 = t3 - 2.0 * t2 + tt;
  const double h01 = -2.0 * t3 + 3.0 * t2;
  const double h11 = t3 - t2;
  return static_cast<float>(h00 * static_cast<double>(p0) + h10 * static_cast<double>(m0) +
                            h01 * static_cast<double>(p1) + h11 * static_cast<double>(m1));
}

}  // namespace qorv
