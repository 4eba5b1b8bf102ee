// Qorv Lookahead's audio through qorv.clap: for every host block pattern,
// with Gain and Ceiling events at the same frames, silence for the latency
// and then the core's result for the whole stream fed in one block; and the
// calls a careless host makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BlockRunner.h"
#include "ClapHost.h"
#include "Description.h"
#include "Instance.h"
#include "Material.h"

using namespace claphost;

namespace {

constexpr char kLookaheadId[] = "com.tellvane.qorv.lookahead";

// A parameter change at an input frame of the whole stream: Gain (id 0) in
// whole decibels, Ceiling (id 1) as its setting.
struct Point {
  std::uint32_t frame;
  qorv::clap::id param;
  std::int32_t step;
};

// The core instance fed the whole input in one block with the same points.
Channels coreReference(const Channels& input, const std::vector<Point>& points, double rate) {
  const auto frames = static_cast<std::uint32_t>(input[0].size());
  qorv::Instance instance(qorv::lookaheadDescription());
  EXPECT_TRUE(instance.prepare(rate, frames));
  instance.activate(true);
  Channels output(6, std::vector<float>(frames));
  const float* ins[6];
  float* outs[6];
  for (std::size_t c = 0; c < 6; ++c) {
    ins[c] = input[c].data();
    outs[c] = output[c].data();
  }
  qorv::BlockRunner block(instance, ins, outs, frames);
  for (const Point& p : points) {
    if (p.param == 1)
      block.ceiling(p.frame, p.step);
    else
      block.gainDb(p.frame, p.step);
  }
  block.finish();
  return output;
}

// The plug-in fed the input in blocks of the given lengths (repeated until
// the input ends), each carrying the points that fall inside it, on an
// audio thread of its own.
Channels runBlocks(Host& host, const Channels& input, const std::vector<std::uint32_t>& lengths,
                   const std::vector<Point>& points, bool inPlace = false) {
  const std::size_t frames = input[0].size();
  Channels output = inPlace ? input : Channels(6, std::vector<float>(frames, 9.0f));
  std::thread audio([&] {
    host.setAudioThread(std::this_thread::get_id());
    const qorv::clap::Plugin* p = host.plugin();
    ASSERT_TRUE(p->startProcessing(p));
    std::size_t at = 0, next = 0, k = 0;
    EventList events;
    while (at < frames) {
      const auto n = static_cast<std::uint32_t>(
          std::min<std::size_t>(lengths[k++ % lengths.size()], frames - at));
      float* ins[6];
      float* outs[6];
      for (std::size_t c = 0; c < 6; ++c) {
        ins[c] = inPlace ? output[c].data() + at : const_cast<float*>(input[c].data()) + at;
        outs[c] = output[c].data() + at;
      }
      const qorv::clap::AudioBuffer in{ins, nullptr, 6, 0, 0};
      qorv::clap::AudioBuffer out{outs, nullptr, 6, 0, 0};
      events.clear();
      for (; next < points.size() && points[next].frame < at + n; ++next)
        events.addParam(static_cast<std::uint32_t>(points[next].frame - at), points[next].param,
                        static_cast<double>(points[next].step));
      ASSERT_EQ(host.process(&in, &out, n, &events), qorv::clap::kProcessContinue);
      at += n;
    }
    p->stopProcessing(p);
  });
  audio.join();
  return output;
}

// Gain and Ceiling points at random frames in order, some repeating the
// value they set.
std::vector<Point> randomPoints(std::uint32_t frames, std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> at(count);
  for (auto& f : at) f = static_cast<std::uint32_t>(rng() % frames);
  std::sort(at.begin(), at.end());
  std::vector<Point> points;
  for (const std::uint32_t f : at) {
    const auto param = static_cast<qorv::clap::id>(rng() % 2);
    const auto step = static_cast<std::int32_t>(param == 0 ? rng() % 25 : rng() % 62);
    points.push_back({f, param, step});
  }
  return points;
}

bool silent(const Channels& c, std::size_t from, std::size_t to) {
  for (const auto& ch : c)
    for (std::size_t i = from; i < to; ++i)
      if (std::memcmp(&ch[i], "\0\0\0\0", 4) != 0) return false;
  return true;
}

Channels tail(const Channels& c, std::size_t from) {
  Channels t;
  for (const auto& ch : c) t.emplace_back(ch.begin() + static_cast<std::ptrdiff_t>(from), ch.end());
  return t;
}

std::uint32_t latencyOf(const Host& host) {
  return host.extension<qorv::clap::PluginLatency>(qorv::clap::kExtLatency)->get(host.plugin());
}

}  // namespace

TEST(ClapLookaheadProcess, EveryBlockPatternGivesTheWholeStreamsResult) {
  Module module;
  const std::uint32_t latency = qorv::lookaheadDescription().latencyAt(48000);
  const std::uint32_t frames = latency + 9000;
  const Channels input = material(frames, 5);
  const std::vector<Point> points = randomPoints(frames, 40, 3);
  const Channels expected = coreReference(input, points, 48000);
  ASSERT_TRUE(silent(expected, 0, latency));
  ASSERT_FALSE(silent(expected, latency, frames));

  std::mt19937 rng(17);
  std::vector<std::uint32_t> random;
  for (int i = 0; i < 64; ++i) random.push_back(static_cast<std::uint32_t>(1 + rng() % 1500));
  const struct {
    const char* name;
    std::vector<std::uint32_t> lengths;
    bool inPlace;
  } patterns[] = {
      {"1", {1}, false},
      {"7", {7}, false},
      {"64", {64}, false},
      {"511", {511}, false},
      {"4096", {4096}, false},
      {"random", random, false},
      {"511 in place", {511}, true},
      {"0 1 300 mixed", {0, 1, 300}, false},
  };
  for (const auto& pattern : patterns) {
    SCOPED_TRACE(pattern.name);
    Host host(module, true, kLookaheadId);
    const std::uint32_t largest =
        std::max(1u, *std::max_element(pattern.lengths.begin(), pattern.lengths.end()));
    ASSERT_TRUE(host.activate(48000, 1, largest));
    ASSERT_EQ(latencyOf(host), latency);
    const Channels out = runBlocks(host, input, pattern.lengths, points, pattern.inPlace);
    EXPECT_TRUE(silent(out, 0, latency));
    EXPECT_TRUE(sameBits(out, expected));
    // The ceiling stage does not shape the sound yet (a pure delay until it
    // is finished), so its points show here only as the value they leave.
    for (const qorv::clap::id param : {0u, 1u}) {
      const auto last = std::find_if(points.rbegin(), points.rend(),
                                     [&](const Point& q) { return q.param == param; });
      ASSERT_NE(last, points.rend());
      double v = -1.0;
      ASSERT_TRUE(host.params().getValue(host.plugin(), param, &v));
      EXPECT_EQ(v, last->step) << param;
    }
  }
}

TEST(ClapLookaheadProcess, BlocksLongerThanAnnouncedAndAtOtherRates) {
  Module module;
  for (const double rate : {44100.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    const std::uint32_t latency = qorv::lookaheadDescription().latencyAt(rate);
    const std::uint32_t frames = latency + 3000;
    const Channels input = material(frames, 8);
    const std::vector<Point> points = randomPoints(frames, 12, 9);
    Host host(module, true, kLookaheadId);
    ASSERT_TRUE(host.activate(rate, 1, 64));  // then blocks of 4096 and 7
    const Channels out = runBlocks(host, input, {4096, 7}, points);
    EXPECT_TRUE(silent(out, 0, latency));
    EXPECT_TRUE(sameBits(out, coreReference(input, points, rate)));
  }
}

TEST(ClapLookaheadProcess, AResetADeactivationOrANewRateStartsAFreshStream) {
  Module module;
  const struct {
    const char* what;
    double secondRate;
    bool reactivate;  // otherwise reset while active
  } cases[] = {{"reset", 48000, false},
               {"deactivate and activate", 48000, true},
               {"a new rate", 96000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t first = 3000;
    const std::uint32_t frames = qorv::lookaheadDescription().latencyAt(c.secondRate) + 4000;
    const Channels input = material(frames, 12);
    const Channels head = [&] {
      Channels h;
      for (const auto& ch : input) h.emplace_back(ch.begin(), ch.begin() + first);
      return h;
    }();
    Host host(module, true, kLookaheadId);
    ASSERT_TRUE(host.activate(48000, 1, 512));
    runBlocks(host, head, {300}, {{0, 0, 12}, {10, 1, 20}});
    const qorv::clap::Plugin* p = host.plugin();
    if (c.reactivate) {
      host.deactivate();
      ASSERT_TRUE(host.activate(c.secondRate, 1, 512));
    } else {
      p->reset(p);
    }
    // Parameter values stay; the stream starts afresh at the cut.
    const Channels rest = tail(input, first);
    const Channels out = runBlocks(host, rest, {511}, {{100, 0, 20}});
    EXPECT_TRUE(
        sameBits(out, coreReference(rest, {{0, 0, 12}, {0, 1, 20}, {100, 0, 20}}, c.secondRate)));
    EXPECT_TRUE(silent(out, 0, latencyOf(host)));
  }
}

TEST(ClapLookaheadProcess, HostileCalls) {
  Module module;
  Host host(module, true, kLookaheadId);
  const qorv::clap::Plugin* p = host.plugin();
  Buffers in(64), out(64);
  for (auto& c : in.samples) std::fill(c.begin(), c.end(), 0.25f);
  for (auto& c : out.samples) std::fill(c.begin(), c.end(), 7.0f);
  qorv::clap::AudioBuffer ib = in.buffer(), ob = out.buffer();
  // Before activate: an error, nothing touched, no event taken.
  EventList events;
  events.addParam(0, 0, 20.0);
  events.addParam(0, 1, 10.0);
  EXPECT_EQ(host.process(&ib, &ob, 64, &events), qorv::clap::kProcessError);
  EXPECT_EQ(out.samples[0][0], 7.0f);
  double v = -1.0;
  ASSERT_TRUE(host.params().getValue(p, 1, &v));
  EXPECT_EQ(v, 50.0);
  EXPECT_EQ(p->process(p, nullptr), qorv::clap::kProcessError);
  EXPECT_FALSE(p->startProcessing(p));
  p->reset(p);  // not active: nothing to clear

  for (const double rate : {0.0, -48000.0, std::nan(""), 1e300})
    EXPECT_FALSE(host.activate(rate, 1, 512)) << rate;
  EXPECT_FALSE(host.activate(48000, 512, 256));
  EXPECT_EQ(host.process(&ib, &ob, 64), qorv::clap::kProcessError);
  ASSERT_TRUE(host.activate(48000, 0, 64));
  EXPECT_FALSE(p->activate(p, 96000, 1, 64));  // already active: the latency stays
  EXPECT_EQ(latencyOf(host), qorv::lookaheadDescription().latencyAt(48000));

  // Missing buffers: an error, but the events still count.
  EXPECT_EQ(host.process(nullptr, &ob, 64, &events), qorv::clap::kProcessError);
  ASSERT_TRUE(host.params().getValue(p, 0, &v));
  EXPECT_EQ(v, 20.0);
  ASSERT_TRUE(host.params().getValue(p, 1, &v));
  EXPECT_EQ(v, 10.0);
  Buffers narrow(64, 2);
  qorv::clap::AudioBuffer nb = narrow.buffer();
  EXPECT_EQ(host.process(&ib, &nb, 64), qorv::clap::kProcessError);
  EXPECT_EQ(out.samples[0][0], 7.0f);
  // Events for no parameter, and values no step has, are passed over.
  EventList odd;
  odd.addParam(0, 2, 5.0);
  odd.addParam(3, 1, std::nan(""));
  odd.addParam(70, 1, 99.0);  // beyond the block: acts at its end, clamped to Off
  EXPECT_EQ(host.process(&ib, &ob, 0, &odd), qorv::clap::kProcessContinue);
  EXPECT_EQ(host.process(&ib, &ob, 1, &odd), qorv::clap::kProcessContinue);
  EXPECT_EQ(out.samples[0][0], 0.0f);  // the lookahead's first frames are silence
  ASSERT_TRUE(host.params().getValue(p, 1, &v));
  EXPECT_EQ(v, 61.0);
  EXPECT_EQ(host.process(&ib, &ob, 64), qorv::clap::kProcessContinue);
  p->reset(p);
  host.deactivate();
  EXPECT_EQ(host.process(&ib, &ob, 64), qorv::clap::kProcessError);
  EXPECT_EQ(host.misplacedCalls(), std::vector<std::string>{});
}
