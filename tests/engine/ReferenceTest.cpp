// The engine against the literal reference, bit for bit, over many random
// and adversarial blocks; and the properties every block must keep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "Kernels.h"
#include "Reference.h"
#include "Signals.h"
#include "Support.h"

namespace {

using qorv::test::bits;
using qorv::test::ChannelState;
using qorv::test::sameSample;
using qorv::test::Signal;

// Lengths on and beside powers of two (63, 64, 65, and 511, 512) sit with blocks of 1 to 5 frames,
// so that the edges of a block meet a wide range of alignments.
const std::size_t kSizes[] = {1, 2, 3, 4, 5, 7, 17, 63, 64, 65, 511, 512, 1023, 4096};

// QORV_SOAK=n runs n times as many random blocks (and other seeds), for a
// long run by hand after a change to the engine.
int soak() {
  const char* v = std::getenv("QORV_SOAK");
  // atoi gives 0 for text that is not a number, which the next line raises to 1 together with
  // negative values.
  const int n = v != nullptr ? std::atoi(v) : 1;
  return n > 1 ? n : 1;
}

// An ordinary run has soak() equal to 1 and keeps the seed as written, so a failure repeats.
// QORV_SOAK=3 adds 2000 and draws other blocks.
std::mt19937 seeded(unsigned seed) { return std::mt19937(seed + 1000u * unsigned(soak() - 1)); }

// One draw in four takes any length from 1 to 1500, the others one from kSizes. The result is
// never 0, which callers that use x.back() depend on.
std::size_t pickSize(std::mt19937& rng) {
  if (std::uniform_int_distribution<int>(0, 3)(rng) == 0)
    return static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 1500)(rng));
  return kSizes[std::uniform_int_distribution<std::size_t>(0, std::size(kSizes) - 1)(rng)];
}

// One draw in ten leaves the 0 to 24 dB range. The index bound 6 is tied to the seven entries of
// unusual and must follow any change to that list.
int pickGainDb(std::mt19937& rng) {
  const int unusual[] = {-200, -90, -89, -12, -1, 25, 40};
  if (std::uniform_int_distribution<int>(0, 9)(rng) == 0)
    return unusual[std::uniform_int_distribution<int>(0, 6)(rng)];
  return std::uniform_int_distribution<int>(0, 24)(rng);
}

// A state of the kind a block leaves: gain 1.0 or a segment gain up to
// TargetGain, and a last sample within full scale.
ChannelState pickState(std::mt19937& rng, float TargetGain) {
  ChannelState s;
  // A TargetGain below 1.0 would put the upper bound under the lower one, which
  // uniform_real_distribution forbids. The gain is then drawn from 1.0 alone.
  const float top = std::max(1.0f, TargetGain);
  // One state in three keeps the gain ChannelState starts with.
  if (std::uniform_int_distribution<int>(0, 2)(rng) != 0)
    s.lastSegmentGain = std::uniform_real_distribution<float>(1.0f, top)(rng);
  s.lastOutputSample = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
  return s;
}

// Runs one block through both and reports the first difference.
::testing::AssertionResult matchesReference(const std::vector<float>& x, float TargetGain,
                                            ChannelState& engine, ChannelState& reference) {
  const auto n = static_cast<std::int32_t>(x.size());
  // The filler lies outside full scale, so a frame that only one side leaves unwritten shows up as
  // a difference.
  std::vector<float> expected(x.size(), -7.0f), actual(x.size(), -7.0f);
  qorv::reference::processChannel(x.data(), expected.data(), n, TargetGain,
                                  reference.lastSegmentGain, reference.lastOutputSample);
  // Each side updates its own state. Callers that pass the same pair again therefore test the
  // carried values too, not just the samples of one block.
  qorv::engine::processChannel(x.data(), actual.data(), n, TargetGain, engine.lastSegmentGain,
                               engine.lastOutputSample);
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!sameSample(actual[i], expected[i]))
      return ::testing::AssertionFailure()
             << "index " << i << " of " << n << ": input " << x[i] << " engine " << actual[i]
             << " (0x" << std::hex << bits(actual[i]) << ") reference " << expected[i] << " (0x"
             << bits(expected[i]) << std::dec << ")";
  // A wrong carried value may leave this block's output intact and surface only in the next one,
  // so it fails here, at the block that caused it.
  if (bits(engine.lastSegmentGain) != bits(reference.lastSegmentGain) ||
      !sameSample(engine.lastOutputSample, reference.lastOutputSample))
    return ::testing::AssertionFailure() << "carried state differs";
  return ::testing::AssertionSuccess();
}

TEST(Reference, HelpersMatchBitForBit) {
  std::mt19937 rng(1);
  for (int k = 0; k < 200000; ++k) {
    // Any 32 random bits form some float, so x reaches NaNs, infinities and denormals, while y
    // stays near the clip limits, where uniform bit patterns seldom fall.
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    const float y = std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
    for (const float v : {x, y}) {
      ASSERT_TRUE(
          sameSample(qorv::engine::clip(v, -1.0f, 1.0f), qorv::reference::clip(v, -1.0f, 1.0f)))
          << v;
      ASSERT_TRUE(
          sameSample(qorv::engine::clip(v, 0.0f, 1.0f), qorv::reference::clip(v, 0.0f, 1.0f)));
    }
    const float t = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    const float p0 = std::uniform_real_distribution<float>(-16.0f, 16.0f)(rng);
    const float p1 = std::uniform_real_distribution<float>(0.0f, 16.0f)(rng);
    // Both slopes are zero, as in the ramp formulas checked further down, so only the end values
    // and t vary.
    ASSERT_EQ(bits(qorv::engine::hermite(t, p0, 0.0f, p1, 0.0f)),
              bits(qorv::reference::hermite(t, p0, 0.0f, p1, 0.0f)));
  }
  for (int db = -100; db <= 60; ++db)
    ASSERT_EQ(bits(qorv::engine::dbToLinear(float(db))),
              bits(qorv::reference::dbToLinear(float(db))));
}

TEST(Reference, EveryKindOfSignalBitForBit) {
  std::mt19937 rng = seeded(2024);
  for (const Signal kind : qorv::test::kAllSignals) {
    SCOPED_TRACE(qorv::test::name(kind));
    for (int trial = 0; trial < 60 * soak(); ++trial) {
      const std::size_t n = pickSize(rng);
      const float TargetGain = qorv::test::targetGain(pickGainDb(rng));
      // Both sides start from one random state, so each trial stands alone and the block's head
      // meets carried values that a fresh channel would not have.
      ChannelState engine = pickState(rng, TargetGain), reference = engine;
      const std::vector<float> x = qorv::test::makeSignal(kind, n, rng);
      ASSERT_TRUE(matchesReference(x, TargetGain, engine, reference)) << "trial " << trial;
    }
  }
}

TEST(Reference, ChainedBlocksCarryTheSameState) {
  std::mt19937 rng = seeded(77);
  for (const Signal kind : qorv::test::kAllSignals) {
    SCOPED_TRACE(qorv::test::name(kind));
    for (int chain = 0; chain < 6 * soak(); ++chain) {
      const float TargetGain = qorv::test::targetGain(pickGainDb(rng));
      // The states live for all ten blocks of a chain and TargetGain stays fixed, so the later
      // blocks start from what the engine itself left, not from a drawn state.
      ChannelState engine, reference;
      for (int block = 0; block < 10; ++block) {
        const std::vector<float> x = qorv::test::makeSignal(kind, pickSize(rng), rng);
        ASSERT_TRUE(matchesReference(x, TargetGain, engine, reference))
            << "chain " << chain << " block " << block;
      }
    }
  }
}

TEST(Reference, GainChangesBetweenBlocks) {
  std::mt19937 rng(5);
  ChannelState engine, reference;
  for (int block = 0; block < 300; ++block) {
    // The kinds take turns, so neighbouring blocks differ in material as well as in gain. Over 300
    // blocks each of the 13 kinds comes up at least 23 times.
    const auto kind = qorv::test::kAllSignals[block % std::size(qorv::test::kAllSignals)];
    const std::vector<float> x = qorv::test::makeSignal(kind, pickSize(rng), rng);
    // The gain is drawn anew while the state stays, so a block can inherit a segment gain above
    // its own TargetGain, for instance after a fall from 24 dB to 0 dB.
    ASSERT_TRUE(matchesReference(x, qorv::test::targetGain(pickGainDb(rng)), engine, reference))
        << "block " << block;
  }
}

TEST(Reference, ExtremeTargetGains) {
  // Gains no whole-decibel setting gives within 0 .. 24 dB, down to zero and
  // up to infinity (a gain far beyond 1.0 saturates gainDb).
  const float gains[] = {0.0f,
                         1e-30f,
                         std::numeric_limits<float>::denorm_min(),
                         0.5f,
                         1e6f,
                         std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::infinity(),
                         qorv::engine::dbToLinear(2147483647.0f)};
  std::mt19937 rng(13);
  for (const float TargetGain : gains) {
    SCOPED_TRACE(TargetGain);
    for (const Signal kind : qorv::test::kAllSignals) {
      // Fresh states for each kind keep one extreme case from leaking into the next. Four blocks
      // let the state left by such a gain feed back in.
      ChannelState engine, reference;
      for (int block = 0; block < 4; ++block) {
        const std::vector<float> x = qorv::test::makeSignal(kind, pickSize(rng), rng);
        ASSERT_TRUE(matchesReference(x, TargetGain, engine, reference))
            << qorv::test::name(kind) << " block " << block;
      }
    }
  }
}

TEST(Reference, RampsOverSpansBeyondExactFloatIntegers) {
  // Ramp positions whose integers are not all floats (segments of more than
  // 2^24 samples) take the literal double steps.
  std::mt19937 rng(21);
  const std::vector<float> x = qorv::test::makeSignal(Signal::Noise, 64, rng);
  // Floats hold every integer up to 2^24, and 2^24 + 1 is the first they miss, so the first two
  // spans lie on either side of that limit.
  for (const std::int64_t span : {std::int64_t{1} << 24, (std::int64_t{1} << 24) + 1,
                                  (std::int64_t{1} << 25) + 3, std::int64_t{1} << 30}) {
    SCOPED_TRACE(span);
    // Positions around the middle of such a ramp, where it is steepest.
    const std::int64_t base = 64 - span / 2;
    std::vector<float> out(x.size());
    qorv::engine::kernel::risingRamp(x.data(), out.data(), 0, 64, base, span, 1.5f, 3.0f, true,
                                     2.0f);
    for (std::int32_t k = 0; k < 64; ++k) {
      // The division must be done in double. At span 2^30 the positions lie just below 2^29, where
      // floats are 32 apart, so float positions would merge neighbouring frames.
      const double t = static_cast<double>(k - base + 1) / static_cast<double>(span);
      float g = qorv::reference::hermite(qorv::reference::clip(static_cast<float>(t), 0.0f, 1.0f),
                                         1.5f, 0.0f, 3.0f, 0.0f);
      if (2.0f > g) g = 2.0f;
      const float expected = static_cast<float>(
          static_cast<double>(qorv::reference::clip(x[k], -1.0f, 1.0f)) * static_cast<double>(g));
      ASSERT_EQ(bits(out[k]), bits(expected)) << k;
    }
    // The falling ramp works in place on samples that already carry a gain, so both copies start
    // from the rising ramp's output.
    std::vector<float> tail = out, expected = out;
    // The last index is inclusive here, while risingRamp above takes an exclusive end: 63 and 64
    // cover the same 64 frames.
    qorv::engine::kernel::fallingRamp(tail.data(), 0, 63, base, span, 3.0f, 1.5f);
    for (std::int32_t j = 0; j < 64; ++j) {
      const double t = static_cast<double>(j - base + 1) / static_cast<double>(span);
      const float g = qorv::reference::hermite(
          qorv::reference::clip(static_cast<float>(t), 0.0f, 1.0f), 3.0f, 0.0f, 1.5f, 0.0f);
      // Dividing by the starting gain 3.0 swaps the gain already applied for g: near the middle g
      // is about 2.25, a factor of about 0.75. Multiplying first and rounding to float once at the
      // end is part of the bit-exact result.
      expected[j] =
          static_cast<float>(static_cast<double>(expected[j]) * static_cast<double>(g) / 3.0);
      ASSERT_EQ(bits(tail[j]), bits(expected[j])) << j;
    }
  }
}

TEST(Properties, FiniteInputStaysWithinFullScale) {
  const float limit = std::nextafter(1.0f, 2.0f);  // one float step above full scale
  std::mt19937 rng(99);
  for (const Signal kind : qorv::test::kAllSignals) {
    // Special holds NaNs, and a comparison with NaN is false, so the bound below would fail on
    // them.
    if (kind == Signal::Special) continue;
    SCOPED_TRACE(qorv::test::name(kind));
    for (int gainDb = 0; gainDb <= 24; gainDb += 3) {
      // One state runs through twelve blocks at a constant gain, so the bound also covers heads
      // that continue from an earlier block.
      ChannelState state;
      for (int block = 0; block < 12; ++block) {
        const std::vector<float> x = qorv::test::makeSignal(kind, pickSize(rng), rng);
        const std::vector<float> y =
            qorv::test::runEngine(x, qorv::test::targetGain(gainDb), state);
        for (std::size_t i = 0; i < y.size(); ++i)
          ASSERT_LE(std::fabs(y[i]), limit) << "gain " << gainDb << " index " << i;
      }
    }
  }
}

TEST(Properties, NaNGivesNaNAtItsOwnIndexOnly) {
  std::mt19937 rng(3);
  ChannelState state;
  for (int block = 0; block < 200; ++block) {
    std::vector<float> x = qorv::test::makeSignal(Signal::Special, pickSize(rng), rng);
    // Sizes are at least 1, so back() exists. In a block of one frame the NaN is the whole input.
    x.back() = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> y = qorv::test::runEngine(x, qorv::test::targetGain(24), state);
    for (std::size_t i = 0; i < x.size(); ++i) {
      // Equality works both ways: a NaN may neither spread to a neighbour nor vanish from its own
      // index.
      ASSERT_EQ(std::isnan(y[i]), std::isnan(x[i])) << i;
      if (!std::isnan(y[i])) {
        ASSERT_LE(std::fabs(y[i]), std::nextafter(1.0f, 2.0f)) << i;
      }
    }
    // The NaN at the end carries as silence, so the next head is folded.
    ASSERT_EQ(bits(state.lastOutputSample), bits(0.0f));
  }
}

TEST(Properties, InPlaceEqualsSeparateBuffers) {
  std::mt19937 rng(11);
  for (const Signal kind : qorv::test::kAllSignals) {
    SCOPED_TRACE(qorv::test::name(kind));
    ChannelState separate, inPlace;
    for (int block = 0; block < 20; ++block) {
      const float TargetGain = qorv::test::targetGain(pickGainDb(rng));
      std::vector<float> x = qorv::test::makeSignal(kind, pickSize(rng), rng);
      // The run into a separate buffer has to come first, because the call below overwrites x.
      const std::vector<float> y = qorv::test::runEngine(x, TargetGain, separate);
      qorv::engine::processChannel(x.data(), x.data(), static_cast<std::int32_t>(x.size()),
                                   TargetGain, inPlace.lastSegmentGain, inPlace.lastOutputSample);
      // Raw bits also compare the sign and payload of NaNs, which plain equality could not.
      for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(bits(x[i]), bits(y[i])) << i;
      ASSERT_EQ(bits(separate.lastSegmentGain), bits(inPlace.lastSegmentGain));
      ASSERT_EQ(bits(separate.lastOutputSample), bits(inPlace.lastOutputSample));
    }
  }
}

TEST(Properties, NoFramesTouchNoSample) {
  float sentinel = 5.0f;
  // The smallest int32 has no positive counterpart, so code that negates the count or turns it
  // unsigned would go wrong on it.
  for (const std::int32_t frames : {0, -1, -4096, std::numeric_limits<std::int32_t>::min()}) {
    float lastSegmentGain = 3.0f, lastOutputSample = 0.25f;
    qorv::engine::processChannel(&sentinel, &sentinel, frames, 2.0f, lastSegmentGain,
                                 lastOutputSample);
    // With no frames the pointers may be null, since neither is to be read or written.
    qorv::engine::processChannel(nullptr, nullptr, frames, 2.0f, lastSegmentGain, lastOutputSample);
    EXPECT_EQ(bits(sentinel), bits(5.0f));
    // An empty block still resets the segment gain, from 3.0 to 1.0, but keeps the last sample.
    EXPECT_EQ(bits(lastSegmentGain), bits(1.0f));
    EXPECT_EQ(bits(lastOutputSample), bits(0.25f));
  }
}

}  // namespace
