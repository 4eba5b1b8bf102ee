// The streaming channel against the engine over the whole stream as one
// block, delayed by the lookahead, and against a plain model of its
// lookahead rule: which frames the whole-stream result needs, and where a
// forced cut acts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Exact.h"
#include "Signals.h"
#include "Stream.h"
#include "StreamMaterial.h"
#include "Support.h"

namespace {

using qorv::engine::StreamChannel;
using qorv::test::bits;
using qorv::test::sameSample;
using qorv::test::targetGain;
namespace material = qorv::test::material;

constexpr std::uint32_t kL = 4096;  // streamLookahead at 48 kHz

// ---- The rule, written plainly from the segments ---------------------------

bool nonNegative(float v) { return v >= 0.0f; }

// The first index of the largest magnitude in from .. to (inclusive), NaNs
// passed over; from when none is above 0.
std::int64_t peakOf(const std::vector<float>& x, std::int64_t from, std::int64_t to) {
  std::int64_t at = from;
  float largest = 0.0f;
  for (std::int64_t j = from; j <= to; ++j)
    if (std::fabs(x[std::size_t(j)]) > largest) {
      largest = std::fabs(x[std::size_t(j)]);
      at = j;
    }
  return at;
}

// The next sign change after start, before limit (x.size() by default), or
// limit.
std::int64_t signChange(const std::vector<float>& x, std::int64_t start, std::int64_t limit = -1) {
  const auto n = limit < 0 ? std::int64_t(x.size()) : std::min<std::int64_t>(limit, x.size());
  for (std::int64_t j = start + 1; j < n; ++j)
    if (nonNegative(x[std::size_t(j)]) != nonNegative(x[std::size_t(start)])) return j;
  return n;
}

// The lookahead the whole-stream result over x needs: the head waits for
// its end F, segment 1 for its own end, every later segment k for its end
// from where segment k - 1's tail is still open (its peak + 1, or its end).
std::int64_t requiredLookahead(const std::vector<float>& x) {
  const auto n = std::int64_t(x.size());
  std::int64_t a = signChange(x, 0);
  std::int64_t need = a, open = a;
  while (a < n) {
    const std::int64_t end = signChange(x, a);
    if (end == n) break;
    need = std::max(need, end - open);
    open = std::min(peakOf(x, a, end) + 1, end);
    a = end;
  }
  return need;
}

// A stream fed x with lookahead L: its forced cuts, and the first output
// frame one of them touches (x.size() when none acts).
struct Cuts {
  std::uint64_t count = 0;
  std::int64_t firstTouched = 0;
};

Cuts cutsFor(const std::vector<float>& x, std::int64_t L) {
  const auto n = std::int64_t(x.size());
  Cuts c;
  c.firstTouched = n;
  std::int64_t start = 0, open = 0;
  bool head = true;
  while (start < n) {
    const std::int64_t cutAt = open + L;
    const std::int64_t end = signChange(x, start, cutAt + 1);
    if (end == n && n <= cutAt) break;  // still open when the stream stops
    if (end > cutAt) {
      ++c.count;
      c.firstTouched = std::min(c.firstTouched, open);
      start = open = cutAt + 1;
    } else {
      open = head ? end : std::min(peakOf(x, start, end) + 1, end);
      start = end;
    }
    head = false;
  }
  return c;
}

// ---- Feeding the stream ---------------------------------------------------

// Block sizes one after another, until the input is used up.
using Pattern = std::function<std::int32_t(std::size_t block)>;

struct NamedPattern {
  std::string name;
  Pattern next;
};

std::vector<NamedPattern> patterns() {
  auto fixed = [](std::int32_t n) { return [n](std::size_t) { return n; }; };
  auto random = [](std::size_t block) {
    std::mt19937 rng(static_cast<std::mt19937::result_type>(9000 + block));
    return std::uniform_int_distribution<std::int32_t>(1, 8192)(rng);
  };
  // A different size every block, from one frame to beyond the lookahead.
  auto changing = [](std::size_t block) {
    constexpr std::int32_t sizes[] = {1, 4097, 2, 333, 8192, 3, 64, 1000, 4096, 5};
    return sizes[block % std::size(sizes)];
  };
  return {{"1", fixed(1)},       {"7", fixed(7)},    {"64", fixed(64)},     {"511", fixed(511)},
          {"4096", fixed(4096)}, {"random", random}, {"changing", changing}};
}

struct GainPoint {
  std::int64_t frame;
  float gain;
};

// Feeds x through a fresh channel in the pattern's blocks, split at the
// Gain points (the first at frame 0), every other block in place.
std::vector<float> feed(StreamChannel& channel, const std::vector<float>& x, const Pattern& pattern,
                        const std::vector<GainPoint>& gains) {
  std::vector<float> out(x.size(), 123.0f), scratch;
  std::size_t at = 0, block = 0, point = 0;
  while (at < x.size()) {
    while (point + 1 < gains.size() && gains[point + 1].frame <= std::int64_t(at)) ++point;
    std::size_t n = std::min<std::size_t>(std::size_t(pattern(block)), x.size() - at);
    if (point + 1 < gains.size()) n = std::min(n, std::size_t(gains[point + 1].frame) - at);
    const auto frames = static_cast<std::int32_t>(n);
    if (block % 2 == 1) {
      std::copy(x.begin() + std::ptrdiff_t(at), x.begin() + std::ptrdiff_t(at + n),
                out.begin() + std::ptrdiff_t(at));
      channel.process(out.data() + at, out.data() + at, frames, gains[point].gain);
    } else {
      channel.process(x.data() + at, out.data() + at, frames, gains[point].gain);
    }
    at += n;
    ++block;
  }
  return out;
}

std::vector<float> feed(StreamChannel& channel, const std::vector<float>& x, const Pattern& pattern,
                        float gain) {
  return feed(channel, x, pattern, {{0, gain}});
}

StreamChannel prepared(std::uint32_t L) {
  StreamChannel channel;
  EXPECT_TRUE(channel.prepare(L));
  return channel;
}

// x followed by L frames of silence, as a renderer flushes.
std::vector<float> flushed(std::vector<float> x, std::uint32_t L) {
  x.resize(x.size() + L, 0.0f);
  return x;
}

bool withinFullScale(const std::vector<float>& y) {
  return std::all_of(y.begin(), y.end(),
                     [](float v) { return std::isnan(v) || std::fabs(v) <= 1.0f; });
}

// Frames of stream output y (delayed by L) that differ from the
// whole-stream result over the same input, before frame `upTo` of it.
std::int64_t differences(const std::vector<float>& y, const std::vector<float>& whole,
                         std::uint32_t L, std::int64_t upTo) {
  std::int64_t count = 0;
  for (std::int64_t j = 0; j < upTo; ++j)
    if (!sameSample(y[std::size_t(j) + L], whole[std::size_t(j)])) ++count;
  return count;
}

struct Material {
  std::string name;
  std::vector<float> x;
  // Forced cuts act only inside digital silence between quiet onsets, where
  // they change nothing: the whole input matches.
  bool silentCuts = false;
};

// 48 kHz material on which the rule holds at L = 4096: every segment shorter
// than 2048 frames.
std::vector<Material> ruleHolds() {
  std::mt19937 rng(77);
  std::vector<Material> m = {
      {"41 Hz", material::tone(41.0, 0.5, 0.0, 96000)},
      {"100 Hz loud", material::tone(100.0, 1.7, 0.4, 96000)},
      {"1 kHz", material::tone(1000.0, 0.3, 1.0, 96000)},
      {"two tones", material::twoTones(55.0, 0.4, 3100.0, 0.3, 96000)},
      {"program", qorv::test::makeSignal(qorv::test::Signal::Program, 96000, rng)},
      {"noise", qorv::test::makeSignal(qorv::test::Signal::Noise, 96000, rng)},
      {"special", qorv::test::makeSignal(qorv::test::Signal::Special, 96000, rng)},
  };
  for (int ch = 0; ch < 6; ++ch)
    if (ch != 2) m.push_back({"demo channel " + std::to_string(ch), material::demo(ch, 3.0)});
  return m;
}

// ---- Tests ----------------------------------------------------------------

// The demo's centre: syllables four times a second with a quarter second of
// digital silence between them, longer than any lookahead.
Material demoCentre() { return {"demo channel 2", material::demo(2, 3.0), true}; }

TEST(StreamRule, MaterialHoldsTheRule) {
  for (const Material& m : ruleHolds()) {
    SCOPED_TRACE(m.name);
    EXPECT_LE(requiredLookahead(m.x), 2048);
  }
  EXPECT_GT(requiredLookahead(demoCentre().x), 8192);
}

// Every block pattern gives the whole-stream result over input and flush,
// delayed by L, up to the first frame the flush's forced cut can touch.
TEST(StreamEquality, WholeStreamResultForEveryBlockPattern) {
  std::vector<Material> all = ruleHolds();
  all.push_back(demoCentre());
  for (const Material& m : all) {
    const std::vector<float> x = flushed(m.x, kL);
    const Cuts expected = cutsFor(x, kL);
    if (!m.silentCuts) {
      ASSERT_GE(expected.firstTouched, std::int64_t(m.x.size()) - std::int64_t(kL)) << m.name;
    }
    const std::int64_t compared = m.silentCuts
                                      ? std::int64_t(m.x.size())
                                      : std::min<std::int64_t>(expected.firstTouched, m.x.size());
    for (const int db : {0, 6, 12, 24}) {
      const std::vector<float> whole = qorv::test::runEngine(x, targetGain(db));
      for (const NamedPattern& p : patterns()) {
        SCOPED_TRACE(m.name + ", " + std::to_string(db) + " dB, blocks " + p.name);
        StreamChannel channel = prepared(kL);
        const std::vector<float> y = feed(channel, x, p.next, targetGain(db));
        for (std::uint32_t j = 0; j < kL; ++j) ASSERT_EQ(bits(y[j]), bits(0.0f)) << j;
        EXPECT_EQ(differences(y, whole, kL, compared), 0);
        EXPECT_EQ(channel.forcedCuts(), expected.count);
        EXPECT_TRUE(withinFullScale(y));
      }
    }
  }
}

// A segment whose peak is its first frame, then a loud one of 3000 frames:
// the first one's tail waits for the loud one's end, 3099 frames on from its
// peak, and nothing else needs as much. The sample after the loud segment is
// louder still, so a peak scan that stops short of it gives another gain.
std::vector<float> boundaryInput() {
  std::vector<float> x = material::tone(750.0, 0.2, 0.0, 640);  // 10 periods of 64 frames
  x.push_back(0.3f);
  for (int k = 1; k < 100; ++k) x.push_back(0.25f * float(100 - k) / 100.0f + 0.001f);
  for (int k = 0; k < 3000; ++k)
    x.push_back(-0.95f * static_cast<float>(std::sin(3.14159265358979 * (k + 0.5) / 3000.0)));
  x.push_back(0.99f);
  const std::vector<float> tail = material::tone(750.0, 0.2, 0.0, 12000);
  x.insert(x.end(), tail.begin(), tail.end());
  return x;
}

TEST(StreamRule, ExactLookaheadMatchesAndOneLessCuts) {
  const std::vector<float> input = boundaryInput();
  const std::int64_t need = requiredLookahead(input);
  ASSERT_EQ(need, 3099);
  const float gain = targetGain(12);
  for (const std::int64_t L : {need, need - 1}) {
    const auto frames = static_cast<std::uint32_t>(L);
    const std::vector<float> x = flushed(input, frames);
    const std::vector<float> whole = qorv::test::runEngine(x, gain);
    const Cuts expected = cutsFor(x, L);
    const std::int64_t compared = std::min<std::int64_t>(expected.firstTouched, input.size());
    for (const NamedPattern& p : patterns()) {
      SCOPED_TRACE("L " + std::to_string(L) + ", blocks " + p.name);
      StreamChannel channel = prepared(frames);
      const std::vector<float> y = feed(channel, x, p.next, gain);
      EXPECT_EQ(differences(y, whole, frames, compared), 0);
      EXPECT_EQ(channel.forcedCuts(), expected.count);
      EXPECT_TRUE(withinFullScale(y));
      if (L == need) {
        // Only the flush's silence is cut.
        EXPECT_GE(expected.firstTouched, std::int64_t(input.size()) - 64);
      } else {
        // The loud segment is cut one frame before its end, and what that
        // touches differs from the whole-stream result.
        EXPECT_EQ(expected.firstTouched, 641);
        EXPECT_GT(differences(y, whole, frames, std::int64_t(input.size())), 0);
      }
    }
  }
}

// NaN, infinities and a huge value in the middle of x.
std::vector<float> withSpecials(std::vector<float> x) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  x[1000] = nan;
  x[1001] = nan;
  x[9000] = inf;
  x[20000] = -inf;
  x[33333] = 1e30f;
  x[45000] = nan;
  return x;
}

// Segments longer than any lookahead: cut where the rule says, within full
// scale, the same for every block pattern, at every lookahead down to none.
TEST(StreamCuts, LongSegmentsAreCutAlikeForEveryPattern) {
  struct Case {
    std::string name;
    std::vector<float> x;
  };
  std::mt19937 rng(5);
  std::vector<float> offset(60000);
  for (float& v : offset) v = 0.01f + std::uniform_real_distribution<float>(-1e-4f, 1e-4f)(rng);
  const std::vector<Case> cases = {
      {"dc", std::vector<float>(60000, 0.5f)},
      {"negative dc", std::vector<float>(60000, -1.5f)},
      {"5 Hz", material::tone(5.0, 0.9, 0.3, 60000)},
      {"5 Hz loud", material::tone(5.0, 3.0, 0.0, 60000)},
      {"silence with an offset", offset},
      {"bass-heavy lfe", material::bassHeavy(3, 2.0)},
      {"dc with nan and infinities", withSpecials(std::vector<float>(60000, 0.5f))},
  };
  for (const Case& c : cases) {
    for (const std::uint32_t L : {0u, 1u, 64u, kL}) {
      const Cuts expected = cutsFor(c.x, L);
      if (c.name != "bass-heavy lfe") {
        EXPECT_GT(expected.count, 0u) << c.name << " " << L;
      }
      for (const int db : {0, 24}) {
        std::vector<float> first;
        for (const NamedPattern& p : patterns()) {
          SCOPED_TRACE(c.name + ", L " + std::to_string(L) + ", " + std::to_string(db) +
                       " dB, blocks " + p.name);
          StreamChannel channel = prepared(L);
          const std::vector<float> y = feed(channel, c.x, p.next, targetGain(db));
          EXPECT_EQ(channel.forcedCuts(), expected.count);
          EXPECT_TRUE(withinFullScale(y));
          // A NaN comes out at its own index, and only there.
          for (std::size_t j = L; j < y.size(); ++j)
            ASSERT_EQ(std::isnan(y[j]), std::isnan(c.x[j - L])) << j;
          if (first.empty()) first = y;
          EXPECT_TRUE(std::equal(y.begin(), y.end(), first.begin(), sameSample));
        }
      }
    }
  }
  // A constant cuts once per L + 1 frames, the head first.
  const Cuts dc = cutsFor(cases[0].x, kL);
  EXPECT_EQ(dc.count, 60000u / (kL + 1));
  EXPECT_EQ(dc.firstTouched, 0);
}

// Gain points tied to input frames: the same points give the same output in
// every block pattern; far from a point the output is that of its own Gain.
TEST(StreamGain, PointsAreTiedToFrames) {
  const std::vector<float> x = flushed(material::demo(0, 3.0), kL);
  const std::vector<GainPoint> points = {
      {0, targetGain(6)}, {30011, targetGain(24)}, {30012, targetGain(0)}, {70000, targetGain(12)}};
  std::vector<float> first;
  for (const NamedPattern& p : patterns()) {
    SCOPED_TRACE(p.name);
    StreamChannel channel = prepared(kL);
    const std::vector<float> y = feed(channel, x, p.next, points);
    if (first.empty()) first = y;
    EXPECT_TRUE(std::equal(y.begin(), y.end(), first.begin(), sameSample));
  }
  // Segments of this material are shorter than 2000 frames.
  const std::vector<float> at6 = qorv::test::runEngine(x, targetGain(6));
  const std::vector<float> at0 = qorv::test::runEngine(x, targetGain(0));
  const std::vector<float> at12 = qorv::test::runEngine(x, targetGain(12));
  auto sameAs = [&](const std::vector<float>& whole, std::int64_t from, std::int64_t to) {
    for (std::int64_t j = from; j < to; ++j)
      if (!sameSample(first[std::size_t(j) + kL], whole[std::size_t(j)])) return false;
    return true;
  };
  EXPECT_TRUE(sameAs(at6, 0, 28000));
  EXPECT_TRUE(sameAs(at0, 36000, 68000));
  EXPECT_TRUE(sameAs(at12, 76000, 140000));
}

// A Gain point on a segment's first frame applies to it; one frame later it
// does not.
TEST(StreamGain, AppliesToSegmentsBeginningAtOrAfterThePoint) {
  // A quiet square-ish wave: segments of 50 frames, peaks in the middle.
  std::vector<float> x(20000);
  for (std::size_t j = 0; j < x.size(); ++j)
    x[j] = (j / 50 % 2 ? -0.1f : 0.1f) *
           (1.0f + 0.2f * float(25 - std::abs(int(j % 50) - 25)) / 25.0f);
  const float low = targetGain(0), high = targetGain(12);
  const std::int64_t b = 5000, peak = 5025;  // a segment's first frame and its peak
  for (const std::int64_t point : {b, b + 1}) {
    SCOPED_TRACE(point);
    StreamChannel channel = prepared(kL);
    const std::vector<float> y =
        feed(channel, flushed(x, kL), [](std::size_t) { return 300; }, {{0, low}, {point, high}});
    const float g = point == b ? high : low;
    EXPECT_EQ(bits(y[std::size_t(b - 1) + kL]),
              bits(qorv::engine::exact::clipUnit(x[b - 1]) * low));
    EXPECT_EQ(bits(y[std::size_t(peak) + kL]), bits(qorv::engine::exact::clipUnit(x[peak]) * g));
  }
}

TEST(StreamReset, MidStreamEqualsAFreshChannel) {
  std::mt19937 rng(3);
  const std::vector<float> before = material::tone(5.0, 0.9, 0.0, 30000);  // mid-cut
  const std::vector<float> after =
      flushed(qorv::test::makeSignal(qorv::test::Signal::Program, 50000, rng), kL);
  for (const NamedPattern& p : patterns()) {
    SCOPED_TRACE(p.name);
    StreamChannel used = prepared(kL), fresh = prepared(kL);
    feed(used, before, p.next, targetGain(24));
    used.reset();
    EXPECT_EQ(used.forcedCuts(), 0u);
    const std::vector<float> a = feed(used, after, p.next, targetGain(12));
    const std::vector<float> b = feed(fresh, after, p.next, targetGain(12));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), sameSample));
    for (std::uint32_t j = 0; j < kL; ++j) ASSERT_EQ(bits(a[j]), bits(0.0f)) << j;
  }
}

// Frames kept beyond the lookahead let a stage after the stream delay its
// output further by reading back, not by a copy of its own: the output
// delayed by L + d is the plain channel's delayed by d more, and recent
// answers what the plain channel wrote last, for every block pattern.
TEST(StreamKept, ExtraFramesDelayTheSameOutputFurther) {
  std::mt19937 rng(21);
  const std::vector<float> x = qorv::test::makeSignal(qorv::test::Signal::Program, 40000, rng);
  for (const std::uint32_t extra : {1u, 199u, 768u, 5000u})
    for (const NamedPattern& p : patterns()) {
      SCOPED_TRACE(std::to_string(extra) + " kept, blocks " + p.name);
      StreamChannel plain = prepared(kL), kept;
      ASSERT_TRUE(kept.prepare(kL, extra));
      EXPECT_EQ(kept.extraDelay(), extra);
      std::vector<float> y(x.size()), delayed(x.size()), last(extra + 1);
      for (std::size_t at = 0, block = 0; at < x.size(); ++block) {
        const std::size_t n = std::min<std::size_t>(std::size_t(p.next(block)), x.size() - at);
        const auto frames = static_cast<std::int32_t>(n);
        plain.process(x.data() + at, y.data() + at, frames, targetGain(12));
        kept.process(x.data() + at, delayed.data() + at, frames, targetGain(12), extra);
        at += n;
        kept.recent(last.data(), extra + 1);
        for (std::size_t j = 0; j <= extra; ++j) {
          const std::size_t back = extra + 1 - j;  // frames before the block's end
          ASSERT_EQ(bits(last[j]), bits(back <= at ? y[at - back] : 0.0f)) << at << " " << j;
        }
      }
      for (std::size_t t = 0; t < x.size(); ++t)
        ASSERT_EQ(bits(delayed[t]), bits(t < extra ? 0.0f : y[t - extra])) << t;
      EXPECT_EQ(kept.forcedCuts(), plain.forcedCuts());
    }
  EXPECT_EQ(StreamChannel::bytesFor(4096, 199), StreamChannel::bytesFor(4096) + 4 * 199);
}

TEST(StreamChannel, BeforePrepareWritesNothingAndLookaheadsByRate) {
  StreamChannel channel;
  std::vector<float> in(100, 0.5f), out(100, 7.0f);
  channel.process(in.data(), out.data(), 100, 2.0f);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 7.0f; }));
  EXPECT_EQ(qorv::engine::streamLookahead(44100.0), 4096u);
  EXPECT_EQ(qorv::engine::streamLookahead(48000.0), 4096u);
  EXPECT_EQ(qorv::engine::streamLookahead(96000.0), 8192u);
  EXPECT_EQ(qorv::engine::streamLookahead(192000.0), 16384u);
  EXPECT_FALSE(channel.prepare(StreamChannel::kMaxLookahead + 1));
  EXPECT_EQ(StreamChannel::bytesFor(4096), sizeof(StreamChannel) + 4 * (2 * 4096 + 1));
}

}  // namespace
