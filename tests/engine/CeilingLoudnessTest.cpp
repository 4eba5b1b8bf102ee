// What the ceiling costs in loudness: programme through the maximizer at
// 12 dB, then the stage at -1 dBTP and Off, both measured by libebur128.
// It may lose at most 0.3 LU more than the peaks must lose (the true peak
// with Off above -1 dBTP).
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "Ceiling.h"
#include "Maximizer.h"
#include "Signals.h"
#include "TruePeakReference.h"

namespace {

double loudness(const std::vector<float>& x, unsigned rate) {
  std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
      ebur128_init(1, rate, EBUR128_MODE_I), [](ebur128_state* s) { ebur128_destroy(&s); });
  EXPECT_EQ(ebur128_add_frames_float(state.get(), x.data(), x.size()), EBUR128_SUCCESS);
  double lufs = 0.0;
  EXPECT_EQ(ebur128_loudness_global(state.get(), &lufs), EBUR128_SUCCESS);
  return lufs;
}

TEST(CeilingLoudness, CostsLittleMoreThanThePeaksMustLose) {
  const unsigned rate = 48000;
  std::mt19937 rng(21);
  const auto x = qorv::test::makeSignal(qorv::test::Signal::Program, 10 * rate, rng);
  std::vector<float> y(x.size());
  float segmentGain = 1.0f, last = 0.0f;
  qorv::engine::processChannel(x.data(), y.data(), static_cast<std::int32_t>(x.size()),
                               std::pow(10.0f, 0.6f), segmentGain, last);
  auto run = [&](float ceiling) {
    qorv::engine::CeilingChannel stage;
    EXPECT_TRUE(stage.prepare(rate));
    std::vector<float> in = y, out(y.size() + stage.delay());
    in.resize(out.size(), 0.0f);
    for (std::size_t at = 0; at < in.size(); at += 512)
      stage.process(in.data() + at, out.data() + at,
                    static_cast<std::int32_t>(std::min<std::size_t>(512, in.size() - at)), ceiling);
    return out;
  };
  const auto off = run(0.0f), on = run(std::pow(10.0f, -0.05f));
  const double peakOff = qorv::test::dB(qorv::test::Reference16().peak(off));
  const double mustLose = std::max(0.0, peakOff + 1.0);
  const double lost = loudness(off, rate) - loudness(on, rate);
  std::printf("true peak Off %+.2f dBTP: peaks must lose %.2f dB; loudness lost %.2f LU\n", peakOff,
              mustLose, lost);
  EXPECT_LE(lost, mustLose + 0.3);
  EXPECT_GE(lost, 0.0);
}

}  // namespace
