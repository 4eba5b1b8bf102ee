// The true-peak measure: its filters are the design they claim, and what it
// reads agrees with an independent 16x interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TruePeak.h"
#include "TruePeakReference.h"

namespace {

namespace tp = qorv::engine::truepeak;
using qorv::test::dB;
constexpr double kPi = 3.14159265358979323846;

double bessel(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 80; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

template <std::size_t P>
void expectKaiserHalfband(const std::array<float, P>& c, double beta) {
  std::array<double, P> want{};
  double sum = 0.0;
  for (std::size_t j = 0; j < P; ++j) {
    const double t = double(j) + 0.5, u = t / (double(P) + 0.5);
    want[j] = std::sin(kPi * t) / (kPi * t) * bessel(beta * std::sqrt(1.0 - u * u)) / bessel(beta);
    sum += 2.0 * want[j];
  }
  for (std::size_t j = 0; j < P; ++j)
    EXPECT_NEAR(double(c[j]), want[j] / sum, 4e-8) << j;  // float rounding
}

TEST(TruePeak, FiltersAreTheirKaiserDesigns) {
  expectKaiserHalfband(tp::kStage1, 5.0);
  expectKaiserHalfband(tp::kStage2, 8.0);
  double l1a = 0.0, l1b = 0.0;
  for (float v : tp::kStage1) l1a += 2.0 * std::fabs(double(v));
  for (float v : tp::kStage2) l1b += 2.0 * std::fabs(double(v));
  EXPECT_GE(double(tp::kGridGainBound), l1a * l1b);
}

float meter(const std::vector<float>& x, std::size_t block = 777) {
  tp::Meter m;
  m.reset();
  for (std::size_t at = 0; at < x.size(); at += block)
    m.process(x.data() + at, static_cast<std::int32_t>(std::min(block, x.size() - at)));
  m.finish();
  return m.peak();
}

// A tone faded in and out over fade samples (raised cosine): an abrupt
// start would ring above the tone's own peak, differently in each filter.
std::vector<float> sine(double rate, double hz, double phase, std::size_t n, double amplitude,
                        std::size_t fade = 200) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t edge = std::min(i, n - 1 - i);
    const double w = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(kPi * double(edge) / double(fade));
    x[i] = float(w * amplitude * std::sin(2.0 * kPi * hz / rate * double(i) + phase));
  }
  return x;
}

// The measure of each peak, not only the largest over a long tone: short
// tones (a few hundred samples between their fades, so the grid meets the peaks at few
// offsets) at every phase, and tones locked to the rate (a quarter of it
// meets the grid at the same offsets throughout).
TEST(TruePeak, SinesUpTo20kHzWithinFiveHundredthsOfADecibelOfTheReference) {
  const qorv::test::Reference16 reference;
  for (double rate : {44100.0, 48000.0}) {
    for (double hz : {20.0, 100.0, 997.0, 3000.0, 5000.0, 8000.0, rate / 4.0, rate / 4.0 * 1.003,
                      13000.0, 15000.0, 17000.0, 19000.0, 19500.0, 20000.0}) {
      for (double phase : {0.0, 0.4, 1.1, 2.3}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz rate, " << hz << " Hz, phase " << phase);
        const std::size_t n = hz < 200.0 ? 8000 : 700;
        const auto x = sine(rate, hz, phase, n, 0.5);
        const double want = reference.peak(x);
        EXPECT_NEAR(dB(double(meter(x))), dB(want), 0.05);
        // The interval peaks themselves, refined everywhere: the measure's
        // and the shorter one the ceiling decides by.
        struct Detector {
          const char* name;
          void (*peaks)(const float*, std::int32_t, float, float*) noexcept;
          std::int32_t before, after;
        };
        for (const Detector& d :
             {Detector{"measure", tp::intervalPeaks, tp::kBefore, tp::kAfter},
              Detector{"ceiling", tp::shortIntervalPeaks, tp::kShortBefore, tp::kShortAfter}}) {
          SCOPED_TRACE(d.name);
          std::vector<float> padded(n + static_cast<std::size_t>(d.before + d.after), 0.0f);
          std::copy(x.begin(), x.end(), padded.begin() + d.before);
          std::vector<float> peaks(n);
          d.peaks(padded.data() + d.before, static_cast<std::int32_t>(n), 0.0f, peaks.data());
          double largest = 0.0;
          for (float p : peaks) largest = std::max(largest, double(p));
          EXPECT_NEAR(dB(largest), dB(want), 0.05);
        }
      }
    }
  }
}

// What the renderer's meter will be asked for: within 0.1 dB of the
// reference on tones near a quarter of the rate and high in the band,
// clicks and squares (alternating samples: below), and never far above it.
TEST(TruePeak, MeterAgreesWithTheReferenceOnHardMaterial) {
  const qorv::test::Reference16 reference;
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    struct Case {
      const char* name;
      std::vector<float> x;
    };
    std::vector<Case> cases;
    cases.push_back({"quarter", sine(rate, rate / 4.0, 0.3, 4000, 0.9)});
    cases.push_back({"near quarter", sine(rate, rate * 0.2437, 1.0, 4000, 0.9)});
    cases.push_back({"0.45 of the rate", sine(rate, rate * 0.45, 0.2, 4000, 0.9)});
    std::vector<float> click(2000, 0.0f);
    click[1000] = 1.0f;
    click[1001] = -1.0f;
    cases.push_back({"click", click});
    std::vector<float> square(4000);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 37) % 2 ? 0.8f : -0.8f;
    cases.push_back({"square", square});
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << c.name);
      // A half-band stage keeps half of what lies at the Nyquist frequency,
      // which the reference's band ends before: on clicks it reads a
      // little high, the safe side.
      const double got = dB(double(meter(c.x, 100))), want = dB(reference.peak(c.x));
      EXPECT_GE(got, want - 0.1);
      EXPECT_LE(got, want + 0.15);
    }
  }
}

// Bursts of alternating full-scale samples: their edges carry content just
// under half the rate, and the half-band stage keeps half of what lies at
// it, which the reference's band ends before: the measure reads them high
// (5.7 dBTP for the reference's 4.1), never low, which is the side a
// peak check may err on.
TEST(TruePeak, MeterReadsBurstsOfAlternatingSamplesOnTheSafeSide) {
  const qorv::test::Reference16 reference;
  std::vector<float> x(4000);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = i >= 1000 && i < 3000 ? (i % 2 ? 1.0f : -1.0f) : 0.0f;
  const double got = dB(double(meter(x, 100))), want = dB(reference.peak(x));
  EXPECT_GE(got, want - 0.05);
  EXPECT_LE(got, want + 2.0);
}

TEST(TruePeak, MeterIgnoresNonFiniteSamplesAndSeesTheEnd) {
  std::vector<float> x(500, 0.0f);
  x[100] = std::nanf("");
  x[200] = 0.25f;
  x[499] = 0.5f;  // the last sample: its ringing comes out only at finish
  EXPECT_NEAR(double(meter(x)), 0.5, 1e-6);
}

}  // namespace
