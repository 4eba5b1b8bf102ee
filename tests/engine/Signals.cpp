/*
 * Builds random test blocks, one recipe per signal kind, for comparing the engine with its
 * reference. makeSignal allocates the block and hands it to fill, which draws the recipe's
 * parameters and samples from the caller's generator. That generator is the only state, so the
 * same seed and the same order of calls repeat the same blocks. The recipes aim at what segments
 * depend on: sign runs, peaks, dips, exact thresholds and rounding limits. Mixture calls fill
 * again on short stretches to join several kinds in one block.
 */
#include "Signals.h"

#include <cmath>
#include <limits>

namespace qorv::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

float uniform(std::mt19937& rng, float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// Both bounds are included, so a draw of an array index must end at the size minus one.
int integer(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Writes exactly n samples from x on. Adding or removing a draw shifts the generator for
// everything after it, so fixed seeds then give other blocks.
void fill(Signal kind, float* x, std::size_t n, std::mt19937& rng) {
  switch (kind) {
    case Signal::Noise: {
      const float a = uniform(rng, 0.05f, 3.0f);
      for (std::size_t i = 0; i < n; ++i) x[i] = uniform(rng, -a, a);
      break;
    }
    case Signal::LoudSine: {
      // Amplitudes up to 4 drive the clipping, and the offset makes positive and negative half
      // waves differ in length.
      const double a = uniform(rng, 0.2f, 4.0f), period = uniform(rng, 2.5f, 900.0f),
                   phase = uniform(rng, 0.0f, 6.3f), offset = uniform(rng, -0.1f, 0.1f);
      for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(offset + a * std::sin(2.0 * kPi * double(i) / period + phase));
      break;
    }
    case Signal::Dc: {
      // A constant has no sign change, so the entire block is head and no segment follows.
      const float v = uniform(rng, -1.5f, 1.5f);
      for (std::size_t i = 0; i < n; ++i) x[i] = v;
      break;
    }
    case Signal::Impulses:
      for (std::size_t i = 0; i < n; ++i)
        x[i] = integer(rng, 0, 30) == 0 ? uniform(rng, -2.0f, 2.0f) : 0.0f;
      break;
    case Signal::SignedZeros:
      // Both zeros belong to the same sign group, so this must behave as one run.
      for (std::size_t i = 0; i < n; ++i) x[i] = integer(rng, 0, 1) ? 0.0f : -0.0f;
      break;
    case Signal::Tiny:
      for (std::size_t i = 0; i < n; ++i) {
        // From 2^-25, where clip to full scale rounds to 0, down to 2^-149, the smallest denormal
        // float.
        const float m = std::ldexp(1.0f, -integer(rng, 25, 149));
        x[i] = integer(rng, 0, 1) ? m : -m;
        // About a quarter are replaced by values within 3e-8, which is just above 2^-25, so they
        // fall on both sides of that limit.
        if (integer(rng, 0, 3) == 0) x[i] = uniform(rng, -3e-8f, 3e-8f);
      }
      break;
    case Signal::Program: {
      const double f1 = uniform(rng, 0.002f, 0.03f), f2 = uniform(rng, 0.01f, 0.1f);
      const double env = uniform(rng, 200.0f, 3000.0f);
      for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i);
        const double e = 0.5 + 0.5 * std::sin(2.0 * kPi * t / env);
        // The two tones and the noise together stay below 0.47, so only gain can push this past
        // full scale.
        x[i] = static_cast<float>(
            e * (0.3 * std::sin(2.0 * kPi * f1 * t) + 0.15 * std::sin(2.0 * kPi * f2 * t + 1.0)) +
            0.02 * static_cast<double>(uniform(rng, -1.0f, 1.0f)));
      }
      break;
    }
    case Signal::Humps: {
      std::size_t i = 0;
      float sign = integer(rng, 0, 1) ? 1.0f : -1.0f;
      while (i < n) {
        const int len = integer(rng, 1, 60);
        const float peak = uniform(rng, 0.01f, 1.6f);
        const double where = uniform(rng, 0.0f, 1.0f);
        for (int k = 0; k < len && i < n; ++k, ++i) {
          // Taking the middle of each step keeps u off 0 and 1, where the sine would vanish.
          const double u = (double(k) + 0.5) / double(len);
          double v = std::sin(kPi * u) * (0.4 + 0.6 * std::exp(-20.0 * (u - where) * (u - where)));
          if (integer(rng, 0, 5) == 0) v *= static_cast<double>(uniform(rng, 0.0f, 0.3f));  // a dip
          // The small offset gives each sample the hump's sign even when a dip reaches 0, so a
          // hump stays one segment and its dips can set off sub-peaks.
          x[i] = sign * static_cast<float>(static_cast<double>(peak) * v) + sign * 1e-6f;
        }
        sign = -sign;
      }
      break;
    }
    case Signal::Walk: {
      float v = uniform(rng, -0.5f, 0.5f);
      for (std::size_t i = 0; i < n; ++i) {
        v += uniform(rng, -0.01f, 0.01f);
        x[i] = v;
      }
      break;
    }
    case Signal::Grid:
      for (std::size_t i = 0; i < n; ++i) {
        // Multiples of 1/16 up to 1.25 are exact floats and often tie, which tests the choice
        // between equal peaks.
        x[i] = static_cast<float>(integer(rng, -20, 20)) / 16.0f;
        // Two times in three the sample takes its predecessor's sign, which makes the runs longer.
        if (integer(rng, 0, 2) != 0 && i > 0) x[i] = std::copysign(x[i], x[i - 1]);
      }
      break;
    case Signal::NearLevels: {
      std::size_t i = 0;
      float sign = integer(rng, 0, 1) ? 1.0f : -1.0f;
      while (i < n) {
        // The levels a segment with this peak measures against, as the
        // searches compute them from the clipped peak.
        const float p = static_cast<float>(integer(rng, 1, 1 << 20)) / float(1 << 20);
        std::vector<float> levels;
        for (const double step : {1.0, -1.0}) {
          float T = static_cast<float>(static_cast<double>(p) / 2.0);
          // For p = 1 the upward pass gives 0.5 to 0.875, and the downward pass goes from 0.5
          // through 0 to -0.875, stored as magnitudes.
          while (std::fabs(T) < p) {
            levels.push_back(std::fabs(T));
            T = static_cast<float>(static_cast<double>(T) + step * static_cast<double>(p) / 8.0);
          }
        }
        levels.push_back(0.0f);
        const int len = integer(rng, 1, 40);
        const int peakAt = integer(rng, 0, len - 1);
        for (int k = 0; k < len && i < n; ++k, ++i) {
          float v = k == peakAt
                        ? p
                        : levels[static_cast<std::size_t>(integer(rng, 0, int(levels.size()) - 1))];
          const int nudge = integer(rng, -2, 2);
          // Moves one float step off the level, and the next line adds a second step for a nudge
          // of 2. The targets 2 and 0 keep the value from turning negative.
          if (k != peakAt && nudge != 0) v = std::nextafter(v, nudge > 0 ? 2.0f : 0.0f);
          if (k != peakAt && std::fabs(nudge) == 2) v = std::nextafter(v, nudge > 0 ? 2.0f : 0.0f);
          // Or a small fraction of p / 8 away, from far inside float
          // rounding out to clearly apart.
          if (k != peakAt && integer(rng, 0, 2) == 0)
            v = std::fabs(v + static_cast<float>(nudge) * std::ldexp(p, -integer(rng, 8, 20)));
          // Capping at p means no sample of the run exceeds the peak the levels were computed
          // from; otherwise they would belong to another peak.
          x[i] = sign * std::min(v, p);
        }
        sign = -sign;
      }
      break;
    }
    case Signal::Special: {
      const float inf = std::numeric_limits<float>::infinity();
      const float specials[] = {
          std::numeric_limits<float>::quiet_NaN(), inf,         -inf, 1e30f, -1e30f,
          std::numeric_limits<float>::max(),       16777216.0f, -0.0f};
      for (std::size_t i = 0; i < n; ++i)
        x[i] = integer(rng, 0, 12) == 0 ? specials[integer(rng, 0, 7)] : uniform(rng, -1.2f, 1.2f);
      break;
    }
    case Signal::Mixture: {
      std::size_t i = 0;
      while (i < n) {
        const std::size_t len =
            std::min<std::size_t>(n - i, static_cast<std::size_t>(integer(rng, 1, 400)));
        // The range ends at NearLevels, so a piece is never Special or another Mixture, and the
        // recursion goes one level deep.
        const auto piece = static_cast<Signal>(integer(rng, 0, int(Signal::NearLevels)));
        fill(piece, x + i, len, rng);
        i += len;
      }
      break;
    }
  }
}

}  // namespace

std::string name(Signal s) {
  static const char* names[] = {"noise",       "loud sine", "dc",     "impulses", "signed zeros",
                                "tiny",        "program",   "humps",  "walk",     "grid",
                                "near levels", "special",   "mixture"};
  // The enum value is the index, so the names must stay in the enum's order.
  return names[static_cast<int>(s)];
}

std::vector<float> makeSignal(Signal kind, std::size_t n, std::mt19937& rng) {
  std::vector<float> x(n);
  fill(kind, x.data(), n, rng);
  return x;
}

}  // namespace qorv::test
