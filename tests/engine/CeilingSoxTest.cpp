// The measure Qorv's documents name for true peak, sox itself: the tests'
// reference reads what `sox -v -b 99` reads, and the ceiling's outputs,
// written as float WAV, stay under the ceiling by sox too. Skipped where sox
// is not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Ceiling.h"
#include "CeilingSignals.h"
#include "Maximizer.h"
#include "TruePeakReference.h"

namespace {

using qorv::test::dB;
using qorv::test::Material;

bool haveSox() { return std::system("sox --version > /dev/null 2>&1") == 0; }

void writeFloatWav(const std::string& path, const std::vector<float>& x, unsigned rate) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
  const auto bytes = static_cast<std::uint32_t>(x.size() * 4);
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(3);  // IEEE float
  u16(1);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(32);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  std::fwrite(x.data(), 4, x.size(), f);
  std::fclose(f);
}

// sox's true peak of a mono file in dBTP: 16x (768 kHz from 48 kHz), its
// band 99 % of the Nyquist frequency, 10 dB down first because it clips.
double soxTruePeak(const std::vector<float>& x, unsigned rate) {
  const auto path =
      (std::filesystem::temp_directory_path() / ("qorv-sox-" + std::to_string(::getpid()) + ".wav"))
          .string();
  writeFloatWav(path, x, rate);
  const std::string command = "sox " + path + " -n vol -10dB rate -v -b 99 768k stats 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  double level = -1000.0;
  char line[256];
  while (p && std::fgets(line, sizeof line, p))
    if (std::sscanf(line, "Pk lev dB %lf", &level) == 1) break;
  if (p) pclose(p);
  std::filesystem::remove(path);
  return level + 10.0;
}

std::vector<float> maximized(const std::vector<float>& x, double gainDb) {
  std::vector<float> y(x.size());
  float segmentGain = 1.0f, last = 0.0f;
  qorv::engine::processChannel(x.data(), y.data(), static_cast<std::int32_t>(x.size()),
                               float(std::pow(10.0, gainDb / 20.0)), segmentGain, last);
  return y;
}

// Tones at the band's edge, where the two must fall off alike, bursts of
// alternating samples (all edge), and maximized material.
TEST(CeilingSox, ReferenceReadsWhatSoxReads) {
  if (!haveSox()) GTEST_SKIP() << "sox is not installed";
  const qorv::test::Reference16 reference;
  const double pi = 3.14159265358979323846;
  struct Case {
    std::string name;
    std::vector<float> x;
    unsigned rate;
  };
  std::vector<Case> cases;
  for (double ofNyquist : {0.5, 0.9, 0.98, 0.985, 0.988}) {
    std::vector<float> x(8000);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const std::size_t edge = std::min(i, x.size() - 1 - i);
      const double w = edge >= 2000 ? 1.0 : 0.5 - 0.5 * std::cos(pi * double(edge) / 2000.0);
      x[i] = float(0.5 * w * std::sin(pi * ofNyquist * double(i) + 0.3));
    }
    cases.push_back({"tone at " + std::to_string(ofNyquist) + " of Nyquist", x, 48000});
  }
  std::mt19937 rng(2);
  for (auto m : {Material::Alternating, Material::Program, Material::Noise, Material::Impulses})
    cases.push_back({name(m) + " at 18 dB",
                     maximized(qorv::test::makeMaterial(m, 8192, 44100.0, rng), 18.0), 44100});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Around the band's edge a thousandth of the Nyquist frequency moves the
    // gain by a decibel: there the two agree within a decibel (further in,
    // where the tone fades, the reference reads the samples themselves, sox
    // only what its filter passes), elsewhere within 0.1 dB.
    const double tolerance = c.name.find("0.98") != std::string::npos ? 1.0 : 0.1;
    EXPECT_NEAR(dB(reference.peak(c.x)), soxTruePeak(c.x, c.rate), tolerance);
  }
}

// The ceiling's outputs measured by sox: at most 0.05 dB over, the samples
// never over full scale.
class CeilingBySox : public testing::TestWithParam<Material> {};

TEST_P(CeilingBySox, HoldsTheCeiling) {
  if (!haveSox()) GTEST_SKIP() << "sox is not installed";
  const Material material = GetParam();
  for (unsigned rate : {44100u, 48000u}) {
    std::mt19937 rng(31 + unsigned(material));
    const auto x = qorv::test::makeMaterial(material, 8192, double(rate), rng);
    for (double gainDb : {12.0, 24.0}) {
      SCOPED_TRACE(testing::Message()
                   << name(material) << " at " << rate << " Hz, " << gainDb << " dB");
      const auto y = maximized(x, gainDb);
      qorv::engine::CeilingChannel stage;
      ASSERT_TRUE(stage.prepare(double(rate)));
      std::vector<float> in = y, out(y.size() + stage.delay());
      in.resize(out.size(), 0.0f);
      stage.process(in.data(), out.data(), static_cast<std::int32_t>(in.size()),
                    float(std::pow(10.0, -1.0 / 20.0)));
      for (float v : out) ASSERT_LE(std::fabs(v), 1.0f);
      EXPECT_LE(soxTruePeak(out, rate), -1.0 + 0.05);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Materials, CeilingBySox,
                         testing::Values(Material::Program, Material::Noise, Material::Alternating,
                                         Material::Sine20k, Material::Impulses),
                         [](const auto& info) { return name(info.param); });

}  // namespace
