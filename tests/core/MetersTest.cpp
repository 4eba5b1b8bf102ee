// Qorv Lookahead's meters on the core: what a reader takes between its
// looks, the gain reduction and true peak of signals whose reduction is
// known, measuring only while meters are wanted, and the audio thread's
// blocks untouched by metering or a reader beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>
#include <vector>

#include "GainDb.h"
#include "Instance.h"
#include "Material.h"
#include "Meters.h"
#include "Parameters.h"

namespace {

using coretest::Channels;

// ---- HeldMax ----

TEST(HeldMax, TakesTheLargestSinceTheLastTakeAndNothingTwice) {
  qorv::HeldMax m;
  EXPECT_EQ(m.take(), 0.0f);  // nothing pushed yet
  for (float v : {1.0f, 3.0f, 2.0f}) m.push(v);
  EXPECT_EQ(m.take(), 3.0f);
  EXPECT_EQ(m.take(), 0.0f);  // no block since
  m.push(0.5f);
  EXPECT_EQ(m.take(), 0.5f);  // the 3 before the take does not come back
  // More blocks since the last take than the audio thread remembers one by
  // one: all of them still count.
  for (int i = 0; i < 40; ++i) m.push(i == 5 ? 9.0f : 1.0f);
  EXPECT_EQ(m.take(), 9.0f);
  m.push(2.0f);
  EXPECT_EQ(m.take(), 2.0f);
}

// A reader racing the audio thread: every take is a spike that was pushed
// (or nothing), and spikes of rising height end with the tallest seen.
TEST(HeldMax, AReaderRacingTheAudioThreadSeesWhatWasPushed) {
  qorv::HeldMax m;
  constexpr int kBlocks = 200000;
  std::atomic<bool> done{false};
  std::vector<float> seen;
  seen.reserve(1 << 20);
  std::thread reader([&] {
    while (!done.load()) seen.push_back(m.take());
    seen.push_back(m.take());
  });
  for (int b = 1; b <= kBlocks; ++b) m.push(b % 1000 == 0 ? static_cast<float>(b) : 0.0f);
  done.store(true);
  reader.join();
  float tallest = 0.0f;
  for (float v : seen) {
    EXPECT_EQ(std::fmod(v, 1000.0f), 0.0f) << v;
    tallest = std::max(tallest, v);
  }
  EXPECT_EQ(tallest, static_cast<float>(kBlocks));
}

// ---- Through the instance ----

constexpr double kRate = 48000.0;

std::vector<float> sine(std::size_t frames, float amplitude) {
  std::vector<float> s(frames);
  for (std::size_t i = 0; i < frames; ++i)
    s[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                   static_cast<double>(i) / kRate));
  return s;
}

void run(qorv::Instance& instance, const Channels& input, Channels& output, std::uint32_t block) {
  const std::size_t frames = input[0].size();
  for (std::size_t at = 0; at < frames; at += block) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(block, frames - at));
    std::vector<const float*> in;
    std::vector<float*> out;
    for (std::size_t ch = 0; ch < input.size(); ++ch) {
      in.push_back(input[ch].data() + at);
      out.push_back(output[ch].data() + at);
    }
    instance.process(in.data(), out.data(), n);
  }
}

struct KnownReduction {
  const char* name;
  std::int32_t gainDb;
  std::int32_t ceilingSetting;
  float amplitude;
  float reductionLow, reductionHigh;  // dB
  float peakLow, peakHigh;            // linear
};

// A 1 kHz sine at 48 kHz has a sample on each crest, so the engine's gain
// is exactly 1 / amplitude where the target is above it: the reduction is
// 20·log10(1 / (amplitude · target)). The ceiling takes the rest down to
// its limit.
const KnownReduction kKnown[] = {
    {"engine alone, 12 dB on half scale", 12, qorv::kCeilingOff, 0.5f, -5.99f, -5.97f, 0.999f,
     1.001f},
    {"below full scale: no reduction", 12, qorv::kCeilingOff, 0.1f, -0.001f, 0.0f, 0.397f, 0.399f},
    {"engine and a -1 dBTP ceiling", 12, 50, 0.5f, -7.2f, -6.95f, 0.85f, 0.892f},
    {"Gain 0 dB: nothing to reduce", 0, 50, 0.5f, -0.001f, 0.0f, 0.499f, 0.501f},
};

// The input split at warm frames, each part with an output of its size.
struct Halves {
  Channels head, headOut, tail, tailOut;
};

Halves split(const Channels& input, std::size_t warm) {
  Halves h{Channels(input.size()), Channels(input.size()), Channels(input.size()),
           Channels(input.size())};
  for (std::size_t ch = 0; ch < input.size(); ++ch) {
    const auto w = static_cast<std::ptrdiff_t>(warm);
    h.head[ch].assign(input[ch].begin(), input[ch].begin() + w);
    h.tail[ch].assign(input[ch].begin() + w, input[ch].end());
    h.headOut[ch].assign(h.head[ch].size(), 0.0f);
    h.tailOut[ch].assign(h.tail[ch].size(), 0.0f);
  }
  return h;
}

Channels twoSines(std::size_t frames, float amplitude) {
  Channels input(qorv::kMaxChannels, std::vector<float>(frames, 0.0f));
  input[0] = sine(frames, amplitude);
  input[3] = sine(frames, amplitude);
  return input;
}

void expectReading(const qorv::MeterReading& r, const KnownReduction& k, std::int32_t ch) {
  EXPECT_GE(r.reductionDb, k.reductionLow) << "channel " << ch;
  EXPECT_LE(r.reductionDb, k.reductionHigh) << "channel " << ch;
  EXPECT_GE(r.truePeak, k.peakLow) << "channel " << ch;
  EXPECT_LE(r.truePeak, k.peakHigh) << "channel " << ch;
}

// Through blocks of several sizes: one under the meter's stretch, the
// usual, and one longer than its memory (which runs in pieces).
TEST(LookaheadMeters, KnownSignalsReadTheirReductionAndPeak) {
  for (const KnownReduction& k : kKnown)
    for (std::uint32_t block : {512u, 37u, 5000u}) {
      SCOPED_TRACE(k.name);
      SCOPED_TRACE(block);
      qorv::Instance instance(qorv::lookaheadDescription());
      ASSERT_TRUE(instance.prepare(kRate, block));
      instance.setGain(qorv::gainOfDb(k.gainDb));
      instance.setCeiling(qorv::ceilingOfSetting(k.ceilingSetting));
      instance.activate(true);
      instance.wantMeters(true);
      const Channels input = twoSines(instance.latency() + 24000, k.amplitude);
      // Past the lookahead and the ceiling's settling first.
      Halves h = split(input, instance.latency() + 4800);
      run(instance, h.head, h.headOut, block);
      (void)instance.takeMeter(0);
      (void)instance.takeMeter(3);
      run(instance, h.tail, h.tailOut, block);
      for (std::int32_t ch : {0, 3}) expectReading(instance.takeMeter(ch), k, ch);
      // A silent channel: no reduction, no peak.
      const qorv::MeterReading silent = instance.takeMeter(1);
      EXPECT_EQ(silent.reductionDb, 0.0f);
      EXPECT_EQ(silent.truePeak, 0.0f);
    }
}

// Meters wanted only from the middle of a stream: the output still coming
// from before is not set beside the input arriving now. Quiet first, then
// loud: a comparison across the switch would read the quiet output against
// the loud input's target, far deeper than the loud signal's own reduction.
TEST(LookaheadMeters, MeteringThatStartsMidStreamComparesEachOutputWithItsInput) {
  const KnownReduction& loud = kKnown[0];
  qorv::Instance instance(qorv::lookaheadDescription());
  ASSERT_TRUE(instance.prepare(kRate, 512));
  instance.setGain(qorv::gainOfDb(loud.gainDb));
  instance.setCeiling(qorv::ceilingOfSetting(loud.ceilingSetting));
  instance.activate(true);
  const std::size_t warm = instance.latency() + 4800;
  Channels input = twoSines(warm + instance.latency() + 24000, loud.amplitude);
  for (auto& channel : input)
    for (std::size_t i = 0; i < warm; ++i) channel[i] *= 0.2f;
  Halves h = split(input, warm);
  run(instance, h.head, h.headOut, 512);
  instance.wantMeters(true);
  run(instance, h.tail, h.tailOut, 512);
  for (std::int32_t ch : {0, 3}) {
    const qorv::MeterReading r = instance.takeMeter(ch);
    EXPECT_GE(r.reductionDb, loud.reductionLow) << "channel " << ch;
    EXPECT_LE(r.reductionDb, loud.reductionHigh) << "channel " << ch;
  }
}

// Nobody wants meters: nothing is measured (the readings stay empty, even
// after an editor came and went), and the output is the same bits as with
// metering all along.
TEST(LookaheadMeters, NothingIsMeasuredUnlessWantedAndTheBitsAreTheSame) {
  const std::size_t frames = 60000;
  const Channels input = coretest::material(frames, 5);
  Channels plain(input.size(), std::vector<float>(frames)), metered = plain, cameAndWent = plain;
  qorv::Instance a(qorv::lookaheadDescription()), b(qorv::lookaheadDescription()),
      c(qorv::lookaheadDescription());
  for (qorv::Instance* i : {&a, &b, &c}) {
    ASSERT_TRUE(i->prepare(kRate, 256));
    i->setGain(qorv::gainOfDb(18));
    i->activate(true);
  }
  b.wantMeters(true);
  c.wantMeters(true);
  c.wantMeters(false);
  EXPECT_FALSE(a.metersWanted());
  EXPECT_TRUE(b.metersWanted());
  EXPECT_FALSE(c.metersWanted());
  run(a, input, plain, 256);
  run(b, input, metered, 256);
  run(c, input, cameAndWent, 256);
  EXPECT_TRUE(coretest::sameBits(plain, metered));
  EXPECT_TRUE(coretest::sameBits(plain, cameAndWent));
  for (std::int32_t ch = 0; ch < qorv::kMaxChannels; ++ch)
    for (qorv::Instance* i : {&a, &c}) {
      const qorv::MeterReading r = i->takeMeter(ch);
      EXPECT_EQ(r.reductionDb, 0.0f) << ch;
      EXPECT_EQ(r.truePeak, 0.0f) << ch;
    }
  EXPECT_LT(b.takeMeter(0).reductionDb, 0.0f);
  // Two editors: meters stay wanted until both are gone.
  a.wantMeters(true);
  a.wantMeters(true);
  a.wantMeters(false);
  EXPECT_TRUE(a.metersWanted());
  a.wantMeters(false);
  EXPECT_FALSE(a.metersWanted());
}

TEST(LookaheadMeters, QorvAndChannelsOutOfRangeReadNothing) {
  qorv::Instance qorv;
  ASSERT_TRUE(qorv.prepare(kRate, 64));
  qorv.activate(true);
  Channels in = coretest::material(64), out = in;
  run(qorv, in, out, 64);
  for (std::int32_t ch : {-1, 0, 5, 6}) {
    const qorv::MeterReading r = qorv.takeMeter(ch);
    EXPECT_EQ(r.reductionDb, 0.0f);
    EXPECT_EQ(r.truePeak, 0.0f);
  }
}

// Blocks longer than the meter's memory run in pieces: the output stays
// the one-block result, bit for bit.
TEST(LookaheadMeters, LongBlocksKeepTheirBits) {
  const std::size_t frames = 40000;
  const Channels input = coretest::material(frames, 7);
  Channels one(input.size(), std::vector<float>(frames)), small = one;
  for (auto [block, out] : {std::pair{std::uint32_t(frames), &one}, {std::uint32_t(64), &small}}) {
    qorv::Instance instance(qorv::lookaheadDescription());
    ASSERT_TRUE(instance.prepare(kRate, 64));
    instance.setGain(qorv::gainOfDb(18));
    instance.activate(true);
    instance.wantMeters(true);
    run(instance, input, *out, block);
  }
  EXPECT_TRUE(coretest::sameBits(one, small));
}

// The audio thread's blocks are the same with an editor reading beside
// them as without: the same output bits, and the reader's takes together
// hold the largest reading a single take at the end gives.
TEST(LookaheadMeters, AReaderChangesNothingTheAudioThreadDoes) {
  const std::size_t frames = 96000;
  const Channels input = coretest::material(frames, 3);
  Channels alone(input.size(), std::vector<float>(frames)), beside = alone;
  qorv::Instance a(qorv::lookaheadDescription()), b(qorv::lookaheadDescription());
  for (qorv::Instance* i : {&a, &b}) {
    ASSERT_TRUE(i->prepare(kRate, 256));
    i->setGain(qorv::gainOfDb(15));
    i->activate(true);
    i->wantMeters(true);
  }
  std::atomic<bool> done{false};
  std::vector<qorv::MeterReading> largest(qorv::kMaxChannels);
  const auto keep = [&](qorv::Instance& i) {
    for (std::int32_t ch = 0; ch < qorv::kMaxChannels; ++ch) {
      const qorv::MeterReading r = i.takeMeter(ch);
      auto& l = largest[static_cast<std::size_t>(ch)];
      l.reductionDb = std::min(l.reductionDb, r.reductionDb);
      l.truePeak = std::max(l.truePeak, r.truePeak);
    }
  };
  std::thread reader([&] {
    while (!done.load()) keep(b);
  });
  run(a, input, alone, 256);
  run(b, input, beside, 256);
  done.store(true);
  reader.join();
  keep(b);
  EXPECT_TRUE(coretest::sameBits(alone, beside));
  for (std::int32_t ch = 0; ch < qorv::kMaxChannels; ++ch) {
    const qorv::MeterReading once = a.takeMeter(ch);
    EXPECT_EQ(once.reductionDb, largest[static_cast<std::size_t>(ch)].reductionDb) << ch;
    EXPECT_EQ(once.truePeak, largest[static_cast<std::size_t>(ch)].truePeak) << ch;
    EXPECT_LT(once.reductionDb, 0.0f) << ch;  // 15 dB on program material reduces
  }
}

}  // namespace
