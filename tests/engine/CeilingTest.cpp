// The true-peak ceiling: what it must reach on every material after the
// maximizer, checked by an independent 16x interpolation; and what it must
// never do (move the signal in time, step its gain, go above unity gain,
// depend on the host's blocks, stay poisoned by NaN).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "Ceiling.h"
#include "CeilingSignals.h"
#include "Maximizer.h"
#include "Signals.h"
#include "TruePeakReference.h"

namespace {

using qorv::engine::CeilingChannel;
using qorv::test::dB;
using qorv::test::Material;

// The maximizer over the whole input as one block, at gain dB.
std::vector<float> maximized(const std::vector<float>& x, double gainDb) {
  std::vector<float> y(x.size());
  float segmentGain = 1.0f, last = 0.0f;
  qorv::engine::processChannel(x.data(), y.data(), static_cast<std::int32_t>(x.size()),
                               float(std::pow(10.0, gainDb / 20.0)), segmentGain, last);
  return y;
}

// The stage over x in blocks of random sizes, then delay() frames of
// silence to bring out the end: out[t + delay] answers x[t].
std::vector<float> staged(CeilingChannel& stage, const std::vector<float>& x, float ceiling,
                          std::mt19937& rng, bool inPlace = false) {
  std::vector<float> in = x;
  in.resize(x.size() + stage.delay(), 0.0f);
  std::vector<float> out(in.size(), 0.0f);
  std::uniform_int_distribution<int> size(1, 700);
  for (std::size_t at = 0; at < in.size();) {
    const auto n = std::min<std::size_t>(std::size_t(size(rng)), in.size() - at);
    if (inPlace) {
      stage.process(in.data() + at, in.data() + at, static_cast<std::int32_t>(n), ceiling);
      std::copy(in.begin() + long(at), in.begin() + long(at + n), out.begin() + long(at));
    } else {
      stage.process(in.data() + at, out.data() + at, static_cast<std::int32_t>(n), ceiling);
    }
    at += n;
  }
  return out;
}

float linear(double db) { return float(std::pow(10.0, db / 20.0)); }

// The battery: every material at every gain through the maximizer, then the
// stage at each ceiling; the true peak by the reference at most 0.05 dB
// over, the samples never over full scale. Noise and impulses are the hard
// cases: they carry content up to the Nyquist frequency, which the
// measure's band (just under it) reads differently from any half-band
// interpolation. Each line prints the overs.
class Battery : public testing::TestWithParam<std::tuple<double, Material>> {};

TEST_P(Battery, HoldsTheCeiling) {
  const auto [rate, material] = GetParam();
  const qorv::test::Reference16 reference;
  std::mt19937 rng(11 + unsigned(material));
  const auto x = qorv::test::makeMaterial(material, 8192, rate, rng);
  CeilingChannel stage;
  ASSERT_TRUE(stage.prepare(rate));
  std::string line;
  for (double ceilingDb : {-1.0, -6.0, 0.0}) {
    for (double gainDb : {0.0, 6.0, 12.0, 18.0, 24.0}) {
      SCOPED_TRACE(testing::Message() << name(material) << " at " << rate << " Hz, gain " << gainDb
                                      << " dB, ceiling " << ceilingDb << " dBTP");
      const auto y = maximized(x, gainDb);
      stage.reset();
      const auto out = staged(stage, y, linear(ceilingDb), rng);
      double samplePeak = 0.0;
      for (float v : out) samplePeak = std::max(samplePeak, double(std::fabs(v)));
      EXPECT_LE(samplePeak, 1.0);
      const double truePeak = dB(reference.peak(out));
      EXPECT_LE(truePeak, ceilingDb + 0.05);
      char cell[48];
      std::snprintf(cell, sizeof cell, " %+.3f", truePeak - ceilingDb);
      line += cell;
    }
    line += " |";
  }
  std::printf("over (dB; gains 0..24 at -1 | -6 | 0 dBTP) %s %.0f:%s\n", name(material).c_str(),
              rate, line.c_str());
}

INSTANTIATE_TEST_SUITE_P(Materials, Battery,
                         testing::Combine(testing::Values(44100.0, 48000.0, 96000.0),
                                          testing::ValuesIn(qorv::test::kAllMaterials)),
                         [](const auto& info) {
                           return name(std::get<1>(info.param)) + "_" +
                                  std::to_string(int(std::get<0>(info.param)));
                         });

// Off is the input delayed, bit for bit, whatever it holds; the delay is the
// same with a ceiling.
TEST(Ceiling, OffIsTheBareDelay) {
  for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
    CeilingChannel stage;
    ASSERT_TRUE(stage.prepare(rate));
    EXPECT_EQ(stage.delay(), CeilingChannel::delayFor(rate));
    EXPECT_LE(double(stage.delay()) / rate, 0.0045);
    std::mt19937 rng(3);
    for (auto kind : qorv::test::kAllSignals) {
      SCOPED_TRACE(qorv::test::name(kind));
      const auto x = qorv::test::makeSignal(kind, 5000, rng);
      for (bool inPlace : {false, true}) {
        stage.reset();
        const auto out = staged(stage, x, 0.0f, rng, inPlace);
        for (std::size_t t = 0; t < stage.delay(); ++t)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out[t]), 0u);
        for (std::size_t t = 0; t < x.size(); ++t)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out[t + stage.delay()]),
                    std::bit_cast<std::uint32_t>(x[t]))
              << t;
        EXPECT_EQ(stage.lastReduction(), 1.0f);
      }
    }
  }
}

// With a ceiling the signal is where Off puts it: a lone peak comes out
// delay() frames later, lowered.
TEST(Ceiling, TheDelayIsTheSameWithACeiling) {
  CeilingChannel stage;
  ASSERT_TRUE(stage.prepare(48000.0));
  std::vector<float> x(400, 0.0f);
  x[100] = 1.0f;
  std::mt19937 rng(1);
  const auto out = staged(stage, x, linear(-3.0), rng);
  std::size_t at = 0;
  for (std::size_t t = 0; t < out.size(); ++t)
    if (std::fabs(out[t]) > std::fabs(out[at])) at = t;
  EXPECT_EQ(at, 100 + stage.delay());
  EXPECT_LT(out[at], linear(-3.0));
}

// The gain, read off as output over delayed input, never exceeds 1 and
// moves per frame by at most the depth of its reduction over the ramp
// (0.75 ms or more), or the release's rise: no steps, no clicks.
TEST(Ceiling, GainNeverAboveOneAndNeverSteps) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (auto material : {Material::Program, Material::BassHeavy, Material::Noise, Material::Clicks,
                          Material::Sine1k}) {
      SCOPED_TRACE(testing::Message() << name(material) << " at " << rate);
      std::mt19937 rng(5);
      const auto y = maximized(qorv::test::makeMaterial(material, 20000, rate, rng), 18.0);
      CeilingChannel stage;
      ASSERT_TRUE(stage.prepare(rate));
      const auto out = staged(stage, y, linear(-1.0), rng);
      const std::size_t d = stage.delay();
      // Frames skipped between two read-offs (near zero crossings) let the
      // gain move further: the step is bounded per frame of the gap.
      const double ramp = 0.00075 * rate, release = 1.0 / (0.040 * rate);
      std::vector<std::pair<std::size_t, double>> gains;
      double lowest = 1.0;
      for (std::size_t t = 0; t < y.size(); ++t) {
        if (std::fabs(y[t]) < 0.05f) continue;
        const double g = double(out[t + d]) / double(y[t]);
        ASSERT_LE(g, 1.0) << t;
        gains.emplace_back(t, g);
        lowest = std::min(lowest, g);
      }
      EXPECT_LT(lowest, 1.0);
      double largestStep = 0.0;
      for (std::size_t k = 1; k < gains.size(); ++k) {
        const double gap = double(gains[k].first - gains[k - 1].first);
        largestStep = std::max(largestStep, std::fabs(gains[k].second - gains[k - 1].second) / gap);
      }
      EXPECT_LE(largestStep, (1.0 - lowest) / ramp + release + 1e-6);
    }
  }
}

// The host's blocks do not matter: one block, random blocks and in place
// give the same output bit for bit.
TEST(Ceiling, BlocksAndInPlaceDoNotChangeTheOutput) {
  std::mt19937 rng(9);
  const auto y = maximized(qorv::test::makeSignal(qorv::test::Signal::Program, 30000, rng), 12.0);
  CeilingChannel a, b, c;
  ASSERT_TRUE(a.prepare(48000.0) && b.prepare(48000.0) && c.prepare(48000.0));
  std::vector<float> whole = y;
  whole.resize(y.size() + a.delay(), 0.0f);
  std::vector<float> one(whole.size());
  a.process(whole.data(), one.data(), static_cast<std::int32_t>(whole.size()), linear(-1.0));
  const auto random = staged(b, y, linear(-1.0), rng);
  const auto inPlace = staged(c, y, linear(-1.0), rng, true);
  for (std::size_t t = 0; t < one.size(); ++t) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(one[t]), std::bit_cast<std::uint32_t>(random[t])) << t;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(one[t]), std::bit_cast<std::uint32_t>(inPlace[t])) << t;
  }
}

// NaN comes out as NaN where it went in, infinities as full scale, and
// neither leaves a trace: once they have passed and the release has run,
// quiet material comes out bit for bit as it went in.
TEST(Ceiling, NonFiniteInputPassesWithoutPoisoningTheGain) {
  CeilingChannel stage;
  ASSERT_TRUE(stage.prepare(48000.0));
  std::mt19937 rng(4);
  auto x = qorv::test::makeSignal(qorv::test::Signal::Special, 3000, rng);
  const std::size_t quietFrom = x.size();
  for (std::size_t i = 0; i < 48000; ++i) x.push_back(0.3f * float(std::sin(0.01 * double(i))));
  const auto out = staged(stage, x, linear(-1.0), rng);
  const std::size_t d = stage.delay();
  for (std::size_t t = 0; t < quietFrom; ++t) {
    if (std::isnan(x[t])) {
      EXPECT_TRUE(std::isnan(out[t + d])) << t;
    } else {
      EXPECT_TRUE(std::isfinite(out[t + d])) << t;
      EXPECT_LE(std::fabs(out[t + d]), 1.0f) << t;
    }
  }
  for (std::size_t t = quietFrom + 24000; t < x.size(); ++t)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[t + d]), std::bit_cast<std::uint32_t>(x[t])) << t;
  EXPECT_EQ(stage.lastReduction(), 1.0f);
}

// Switching the ceiling off lets the gain recover to exactly 1: the output
// becomes the bare delay again.
TEST(Ceiling, OffAfterACeilingReturnsToTheBareDelay) {
  CeilingChannel stage;
  ASSERT_TRUE(stage.prepare(44100.0));
  std::mt19937 rng(6);
  const auto y = maximized(qorv::test::makeSignal(qorv::test::Signal::Program, 44100, rng), 18.0);
  std::vector<float> out(y.size());
  const auto half = static_cast<std::int32_t>(y.size() / 2);
  stage.process(y.data(), out.data(), half, linear(-2.0));
  EXPECT_LT(stage.lastReduction(), 1.0f);
  stage.process(y.data() + half, out.data() + half, half, 0.0f);
  const std::size_t d = stage.delay();
  for (std::size_t t = std::size_t(half) + 10000; t < y.size(); ++t)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[t]), std::bit_cast<std::uint32_t>(y[t - d])) << t;
}

TEST(Ceiling, MemoryPerChannelIsSmall) {
  for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    EXPECT_LE(CeilingChannel::bytesFor(rate), 8192u) << rate;
}

}  // namespace

namespace {

// The output's bits on every code path (AVX2, SSE2, the scalar preset):
// each path's sums are the same sums in the same order, so a digest of the
// output is the same wherever it runs. The digests are this design's; a
// change that moves the bits on purpose sets them again, from any path.
TEST(Ceiling, SameBitsOnEveryCodePath) {
#if defined(_WIN32)
  GTEST_SKIP() << "the materials' tones come from another libm here";
#endif
  struct Case {
    Material material;
    double rate;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {Material::Program, 44100.0, 0xc4da8f254182294cull},
      {Material::Program, 96000.0, 0xf59745365ac460b6ull},
      {Material::Noise, 48000.0, 0x5bf389c7e44edea4ull},
      {Material::Clicks, 48000.0, 0xbbd41a9857b19bd1ull},
      {Material::Alternating, 48000.0, 0x9dfbf57b407913f5ull},
      {Material::Sine20k, 44100.0, 0x067bc3efb72fb3e9ull},
      {Material::BassHeavy, 96000.0, 0x76bd6eb14dbd7f6eull},
      {Material::Impulses, 44100.0, 0xdbbe91bf7dc38ba4ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << name(c.material) << " at " << c.rate);
    std::mt19937 rng(17);
    const auto y = maximized(qorv::test::makeMaterial(c.material, 6000, c.rate, rng), 18.0);
    CeilingChannel stage;
    ASSERT_TRUE(stage.prepare(c.rate));
    const auto out = staged(stage, y, linear(-1.0), rng);
    std::uint64_t digest = 14695981039346656037ull;  // FNV-1a over the output's bits
    for (float v : out) {
      digest ^= std::bit_cast<std::uint32_t>(v);
      digest *= 1099511628211ull;
    }
    EXPECT_EQ(digest, c.digest) << std::hex << digest;
  }
}

}  // namespace
