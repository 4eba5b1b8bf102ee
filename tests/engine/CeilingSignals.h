// Material for the true-peak ceiling at a sample rate, before the
// maximizer: tones across the band, programme, bass, noise, squares,
// clicks and the extremes of one sample.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "Signals.h"

namespace qorv::test {

enum class Material {
  Sine20,
  Sine1k,
  SineQuarter,      // exactly a quarter of the rate: the grid meets the same offsets
  SineNearQuarter,  // just under a quarter
  Sine15k,
  Sine20k,
  SineHigh,     // 0.45 of the rate (19.8 kHz at 44.1)
  Program,      // Signals.h's programme
  BassHeavy,    // a kick down to 45 Hz, a bass line at 37-55 Hz, a little top
  Noise,        // Signals.h's noise
  Square,       // 220 Hz and a 37-sample square
  Clicks,       // isolated one- and two-sample clicks on quiet tone
  Impulses,     // Signals.h's impulses
  Alternating,  // full-scale samples of alternating sign, in bursts
  LoneImpulse,  // silence with one impulse
};

constexpr Material kAllMaterials[] = {
    Material::Sine20,    Material::Sine1k,      Material::SineQuarter, Material::SineNearQuarter,
    Material::Sine15k,   Material::Sine20k,     Material::SineHigh,    Material::Program,
    Material::BassHeavy, Material::Noise,       Material::Square,      Material::Clicks,
    Material::Impulses,  Material::Alternating, Material::LoneImpulse,
};

inline std::string name(Material m) {
  switch (m) {
    case Material::Sine20:
      return "Sine20";
    case Material::Sine1k:
      return "Sine1k";
    case Material::SineQuarter:
      return "SineQuarter";
    case Material::SineNearQuarter:
      return "SineNearQuarter";
    case Material::Sine15k:
      return "Sine15k";
    case Material::Sine20k:
      return "Sine20k";
    case Material::SineHigh:
      return "SineHigh";
    case Material::Program:
      return "Program";
    case Material::BassHeavy:
      return "BassHeavy";
    case Material::Noise:
      return "Noise";
    case Material::Square:
      return "Square";
    case Material::Clicks:
      return "Clicks";
    case Material::Impulses:
      return "Impulses";
    case Material::Alternating:
      return "Alternating";
    case Material::LoneImpulse:
      return "LoneImpulse";
  }
  return "?";
}

inline std::vector<float> makeMaterial(Material m, std::size_t n, double rate, std::mt19937& rng) {
  const double pi = 3.14159265358979323846;
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<float> x(n, 0.0f);
  auto tone = [&](double hz, double amplitude, double phase) {
    for (std::size_t i = 0; i < n; ++i)
      x[i] = float(amplitude * std::sin(2.0 * pi * hz / rate * double(i) + phase));
  };
  switch (m) {
    case Material::Sine20:
      tone(20.0, 0.5, 0.3);
      break;
    case Material::Sine1k:
      tone(1000.0, 0.5, 0.3);
      break;
    case Material::SineQuarter:
      tone(rate / 4.0, 0.5, 0.3);
      break;
    case Material::SineNearQuarter:
      tone(rate * 0.2437, 0.5, 0.3);
      break;
    case Material::Sine15k:
      tone(15000.0, 0.5, 0.3);
      break;
    case Material::Sine20k:
      tone(20000.0, 0.5, 0.3);
      break;
    case Material::SineHigh:
      tone(rate * 0.45, 0.5, 0.3);
      break;
    case Material::Program:
      return makeSignal(Signal::Program, n, rng);
    case Material::Noise:
      return makeSignal(Signal::Noise, n, rng);
    case Material::Impulses:
      return makeSignal(Signal::Impulses, n, rng);
    case Material::BassHeavy: {
      double kickPhase = 0.0, bassPhase = 0.0;
      const std::size_t beat = std::size_t(rate * 0.5);
      for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i % beat) / rate;
        const double kickHz = 45.0 + 80.0 * std::exp(-t * 30.0);
        kickPhase += 2.0 * pi * kickHz / rate;
        const double bassHz = (i / beat) % 2 ? 37.0 : 55.0;
        bassPhase += 2.0 * pi * bassHz / rate;
        x[i] = float(0.45 * std::exp(-t * 6.0) * std::sin(kickPhase) + 0.3 * std::sin(bassPhase) +
                     0.05 * std::sin(2.0 * pi * 3000.0 / rate * double(i)) + 0.01 * u(rng));
      }
      break;
    }
    case Material::Square:
      for (std::size_t i = 0; i < n; ++i) {
        const bool slow = std::fmod(double(i) * 220.0 / rate, 1.0) < 0.5;
        x[i] = i < n / 2 ? (slow ? 0.5f : -0.5f) : ((i / 37) % 2 ? 0.5f : -0.5f);
      }
      break;
    case Material::Clicks:
      tone(300.0, 0.05, 0.0);
      for (std::size_t i = 500; i + 2 < n; i += 1500) {
        x[i] = 0.6f;
        if ((i / 1500) % 2) x[i + 1] = -0.6f;
      }
      break;
    case Material::Alternating:
      for (std::size_t i = 0; i < n; ++i) x[i] = (i / 2000) % 2 ? 0.0f : (i % 2 ? 1.0f : -1.0f);
      break;
    case Material::LoneImpulse:
      x[n / 2] = 1.0f;
      break;
  }
  return x;
}

}  // namespace qorv::test
