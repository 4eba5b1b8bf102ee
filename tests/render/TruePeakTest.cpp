// The renderer's true-peak meter against a 16x reference of the tests' own
// and against sox, on signals whose peaks fall between the samples.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Reference.h"
#include "Support.h"
#include "TruePeak.h"

namespace qorv::render::test {
namespace {

double dbOf(double linear) { return 20.0 * std::log10(linear); }

struct Material {
  const char* name;
  // The sample at i of a signal at `rate` Hz.
  std::function<double(double i, double rate)> sample;
  std::size_t frames;  // at 48 kHz, scaled with the rate
};

std::vector<Material> materials() {
  const double pi = M_PI;
  return {
      // At a quarter of the rate, 45 degrees off: every sample at -3 dB of the crest.
      {"quarter-rate sine", [=](double i, double) { return 0.9 * std::sin(pi / 2 * i + pi / 4); },
       4800},
      {"sine just off a quarter",
       [=](double i, double) { return 0.9 * std::sin(2 * pi * 0.2493 * i + 0.3); }, 4800},
      {"sine near half the rate",
       [=](double i, double) { return 0.8 * std::sin(2 * pi * 0.47 * i + 1.0); }, 4800},
      {"click", [](double i, double) { return i == 2000 ? 0.95 : 0.0; }, 4000},
      {"click pair", [](double i, double) { return i == 2000   ? 0.7
                                                   : i == 2001 ? -0.7
                                                               : 0.0; },
       4000},
      {"square 1 kHz",
       [=](double i, double rate) {
         return std::sin(2 * pi * 1000.0 * i / rate) >= 0.0 ? 0.6 : -0.6;
       },
       4800},
      {"square at an eighth of the rate",
       [](double i, double) { return static_cast<long>(i / 4) % 2 == 0 ? 0.6 : -0.6; }, 4800},
      // A burst at the Nyquist frequency: all the band keeps of it is the
      // ringing of its edges, whose height moves by 1 dB for 1 % of bandwidth
      // (sox's own reading moves 0.46 dB from -b 97.5 to 98).
      {"alternating full scale",
       [](double i, double) {
         return i >= 1000 && i < 3000 ? (static_cast<long>(i) % 2 == 0 ? 1.0 : -1.0) : 0.0;
       },
       4000},
  };
}

TEST(TruePeak, AgreesWithAReferenceAndWithSoxWithinATenthOfADecibel) {
  constexpr double kTolerance = 0.1;
  const bool haveSox = !findProgram("sox").empty();
  TempDir dir;
  for (const int rate : {44100, 48000, 96000}) {
    for (const Material& m : materials()) {
      SCOPED_TRACE(std::string(m.name) + " at " + std::to_string(rate));
      const std::size_t frames = m.frames * static_cast<std::size_t>(rate) / 48000;
      std::vector<float> x(frames);
      for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(m.sample(static_cast<double>(i), rate));
      TruePeak meter;
      // In uneven pieces, as blocks arrive.
      for (std::size_t at = 0; at < frames;) {
        const std::size_t n = std::min<std::size_t>(frames - at, 1 + (at * 7) % 1500);
        meter.add(x.data() + at, n);
        at += n;
      }
      const double measured = dbOf(meter.peak());
      const double reference = dbOf(referenceTruePeak(x));
      EXPECT_NEAR(measured, reference, kTolerance);
      if (!haveSox) continue;
      Audio a;
      a.sampleRate = rate;
      a.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
      a.channels = {x};
      writeAudio(dir / "m.wav", a);
      const std::vector<double> sox = soxTruePeakDb(dir / "m.wav");
      ASSERT_EQ(sox.size(), 1u);
      EXPECT_NEAR(measured, sox[0], kTolerance);
      EXPECT_NEAR(reference, sox[0], kTolerance) << "the reference's band is sox's";
    }
  }
  if (!haveSox) GTEST_SKIP() << "sox is not installed; compared with the reference alone";
}

}  // namespace
}  // namespace qorv::render::test
