// Qorv Lookahead on the core: its Ceiling's settings as values and text,
// its saved state beside Qorv's, its latency by sample rate, and its points
// tied to input frames whatever the host's blocks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "BankState.h"
#include "BlockRunner.h"
#include "Ceiling.h"
#include "Description.h"
#include "GainDb.h"
#include "Instance.h"
#include "Material.h"
#include "Parameters.h"
#include "Processor.h"
#include "StateStreams.h"
#include "Stream.h"

namespace {

using coretest::Channels;
using coretest::Pointers;

// The Ceiling's place in the Lookahead's parameter list, where Gain is at 0. The first test
// asserts the kind at this index before relying on it.
constexpr std::uint32_t kCeilingIndex = 1;

// ---- Ceiling ----

TEST(LookaheadCeiling, EverySettingRoundTripsAsValueAndText) {
  // Takes each setting through every form it can have: the stored float, a host's normalised
  // double, a step, the text with and without its unit, and the linear limit.
  qorv::Instance instance(qorv::lookaheadDescription());
  const qorv::ParameterInfo& info = instance.description().parameters[kCeilingIndex];
  ASSERT_EQ(info.kind, qorv::ParameterKind::Ceiling);
  float previousLinear = 0.0f;
  // The bound is included: there are 62 settings, 0 to 61, with 60 as 0.0 dBTP and 61 as Off.
  for (std::int32_t s = 0; s <= qorv::kCeilingOff; ++s) {
    SCOPED_TRACE("setting " + std::to_string(s));
    const float value = qorv::ceilingOfSetting(s);
    EXPECT_EQ(qorv::ceilingSettingOf(static_cast<double>(value)), s);
    // The double a VST 3 or CLAP host computes for the step.
    EXPECT_EQ(qorv::ceilingSettingOf(s / 61.0), s);
    EXPECT_EQ(qorv::stepOf(info, qorv::normalisedOfStep(info, s)), s);

    ASSERT_TRUE(instance.setParameter(kCeilingIndex, static_cast<double>(value)));
    EXPECT_EQ(instance.ceilingSetting(), s);
    for (const bool withUnit : {false, true}) {
      char text[32];
      instance.parameterText(kCeilingIndex, text, sizeof text, withUnit);
      EXPECT_EQ(qorv::parseCeilingText(text), s) << text;
      // Parsing gives back the very double that was set, not merely one that falls on the same
      // step.
      EXPECT_EQ(instance.parseParameter(kCeilingIndex, text), static_cast<double>(value)) << text;
    }
    // The limit the engine gets rises with the setting, 10^(dB/20) to the
    // float's precision, and Off is 0.
    const float linear = qorv::ceilingLinearOf(s);
    // Off sits above the loudest setting but has the limit 0, so it is kept out of the check that
    // the limits rise.
    if (s == qorv::kCeilingOff) {
      EXPECT_EQ(linear, 0.0f);
    } else {
      EXPECT_GT(linear, previousLinear);
      // The setting counts in tenths of a dB, so dB/20 becomes tenths/200: setting 50 is -10
      // tenths, and 10^(-0.05) is about 0.891.
      const double exact = std::pow(10.0, qorv::ceilingTenthsOf(s) / 200.0);
      // 6e-8 is just over 2^-24, the largest relative error of rounding to the nearest float.
      EXPECT_NEAR(static_cast<double>(linear), exact, exact * 6e-8);
      previousLinear = linear;
    }
  }
  // Full scale has to be exactly 1, where the tolerance above would let a neighbouring float
  // through.
  EXPECT_EQ(qorv::ceilingLinearOf(60), 1.0f);
}

TEST(LookaheadCeiling, TextAsShownAndAsTyped) {
  // The unit is left out of the plain display because the host shows it beside the value; Off has
  // no unit in either form.
  const struct {
    std::int32_t setting;
    const char* display;  // VST 2.4's, beside "dBTP"
    const char* withUnit;
  } shown[] = {
      {0, "-6.0", "-6.0 dBTP"},          {qorv::kCeilingDefault, "-1.0", "-1.0 dBTP"},
      {59, "-0.1", "-0.1 dBTP"},         {60, "0.0", "0.0 dBTP"},
      {qorv::kCeilingOff, "Off", "Off"},
  };
  for (const auto& c : shown) {
    char text[32];
    qorv::formatCeilingText(c.setting, text, sizeof text, false);
    EXPECT_STREQ(text, c.display);
    qorv::formatCeilingText(c.setting, text, sizeof text, true);
    EXPECT_STREQ(text, c.withUnit);
  }

  // A setting is 60 plus the tenths of a dB: "-1,5" is -15 tenths and gives 45. "-1.05" lies
  // halfway between -11 and -10 tenths and goes up to -10, setting 50, while "-1.0500001" goes to
  // 49. Text with anything left over after the value is refused whole.
  const struct {
    const char* text;
    std::optional<std::int32_t> setting;
  } typed[] = {
      {"-1", 50},
      {"-1.0 dBTP", 50},
      {"-1.0dbtp", 50},
      {" - 1,5 dB ", 45},
      {"off", qorv::kCeilingOff},
      {" OFF ", qorv::kCeilingOff},
      {"0", 60},
      {"-0", 60},
      {"+2", 60},          // clamped to full scale
      {"-12", 0},          // clamped to the lowest
      {"-1.05", 50},       // halves up
      {"-1.0500001", 49},  // just below the half
      {"-1.04999", 50},
      {"-0.94", 51},
      {"-99999999999", 0},
      {"", std::nullopt},
      {"dBTP", std::nullopt},
      {"-1 dBTPx", std::nullopt},
      {"off 1", std::nullopt},
      {"-1 off", std::nullopt},
      {"o", std::nullopt},
      {nullptr, std::nullopt},
  };
  // The null entry is handed to the parser as it is; only the failure message swaps it for a word,
  // since a null char pointer must not be streamed.
  for (const auto& c : typed)
    EXPECT_EQ(qorv::parseCeilingText(c.text), c.setting) << (c.text ? c.text : "null");

  // Out of range and NaN normalised values select the ends and the default.
  EXPECT_EQ(qorv::ceilingSettingOf(-0.5), 0);
  EXPECT_EQ(qorv::ceilingSettingOf(7.0), qorv::kCeilingOff);
  EXPECT_EQ(qorv::ceilingSettingOf(std::nan("")), qorv::kCeilingDefault);
}

// Steps both plug-ins through every whole dB and expects the same Gain and text, then checks that
// Qorv refuses or ignores every way of setting a Ceiling.
TEST(LookaheadCeiling, GainIsQorvsAndQorvHasNoCeiling) {
  // The second variable has the namespace's name. Before :: the compiler looks up only namespaces,
  // types and templates whose specialisations are types, so qorv::gainOfDb still means the
  // namespace, while qorv.gainDb() means the instance.
  qorv::Instance lookahead(qorv::lookaheadDescription()), qorv;
  EXPECT_EQ(lookahead.ceilingSetting(), qorv::kCeilingDefault);
  for (std::int32_t db = 0; db <= qorv::kMaxGainDb; ++db) {
    const double value = static_cast<double>(qorv::gainOfDb(db));
    ASSERT_TRUE(lookahead.setParameter(0, value));
    qorv.setGain(static_cast<float>(value));
    EXPECT_EQ(lookahead.gainDb(), qorv.gainDb());
    char a[32], b[32];
    lookahead.parameterText(0, a, sizeof a, true);
    qorv.parameterText(0, b, sizeof b, true);
    EXPECT_STREQ(a, b);
    EXPECT_EQ(lookahead.parseParameter(0, a), value);
  }
  EXPECT_FALSE(qorv.setParameter(kCeilingIndex, 0.0));
  // 0.0 is setting 0, not the default, so a Ceiling that did take effect would show in the next
  // check.
  qorv.setCeiling(0.0f);
  EXPECT_EQ(qorv.ceilingSetting(), qorv::kCeilingDefault);
  EXPECT_EQ(qorv.description().parameterOfKind(qorv::ParameterKind::Ceiling), nullptr);
}

// ---- Saved state ----

// A bank with every program's Gain, Ceiling and name its own, from seed.
qorv::BankSnapshot lookaheadBank(std::int32_t current, std::int32_t seed) {
  qorv::BankSnapshot s = coretest::bank(current, seed);
  for (std::size_t i = 0; i < qorv::kNumPrograms; ++i)
    s.ceilings[i] = qorv::ceilingOfSetting(static_cast<std::int32_t>(i * 5 + seed) % 62);
  return s;
}

std::vector<std::uint8_t> lookaheadBytes(const qorv::BankSnapshot& s) {
  const auto b = qorv::encodeLookaheadState(s);
  return {b.begin(), b.end()};
}

// Edits every program on top of a loaded bank, saves, loads the bytes into a fresh instance and
// compares both the values and the bytes of a second save.
TEST(LookaheadState, RoundTripsEveryProgramAndTheCurrentOne) {
  const qorv::BankSnapshot bank = lookaheadBank(9, 4);
  qorv::Instance from(qorv::lookaheadDescription()), to(qorv::lookaheadDescription());
  coretest::VectorSource source(lookaheadBytes(bank));
  ASSERT_TRUE(from.loadState(source));
  for (std::int32_t i = 0; i < qorv::kNumPrograms; ++i) {
    // The Gain and the Ceiling are applied to the current program, so each one is selected before
    // it is edited.
    from.selectProgram(i);
    from.setProgramName(i, ("Look " + std::to_string(i)).c_str());
    from.applyGainDb((i * 3) % 25);
    from.applyCeilingSetting((i * 11) % 62);
  }
  // Neither the first nor the last program edited, so a current program that was not saved would
  // show. Its expected values are 39 % 25 = 14 dB and setting 143 % 62 = 19.
  from.selectProgram(13);

  const std::vector<std::uint8_t> saved = coretest::saved(from);
  // The size is fixed, whatever the programs hold.
  ASSERT_EQ(saved.size(), qorv::kLookaheadStateSize);
  coretest::VectorSource back(saved);
  ASSERT_TRUE(to.loadState(back));
  EXPECT_EQ(to.currentProgram(), 13);
  EXPECT_EQ(to.gainDb(), (13 * 3) % 25);
  EXPECT_EQ(to.ceilingSetting(), (13 * 11) % 62);
  for (std::int32_t i = 0; i < qorv::kNumPrograms; ++i) {
    EXPECT_EQ(qorv::gainDbOf(to.programGain(i)), (i * 3) % 25);
    EXPECT_EQ(qorv::ceilingSettingOf(static_cast<double>(to.programCeiling(i))), (i * 11) % 62);
    EXPECT_STREQ(to.programName(i), ("Look " + std::to_string(i)).c_str());
  }
  EXPECT_EQ(coretest::saved(to), saved);

  // While active the load waits for a block, Ceiling with Gain.
  qorv::Instance active(qorv::lookaheadDescription());
  ASSERT_TRUE(active.prepare(48000.0, 64));
  active.activate(true);
  coretest::VectorSource again(lookaheadBytes(bank));
  ASSERT_TRUE(active.loadState(again));
  EXPECT_EQ(active.ceiling(), bank.ceilings[9]);
  // The bank gives program 9 setting 49, one below the default of 50, so the old and the waiting
  // value can be told apart.
  EXPECT_EQ(active.storedCeiling(9), qorv::ceilingOfSetting(qorv::kCeilingDefault));
  // Without any samples, the empty block moves the waiting Gain and Ceiling into the bank that
  // plays.
  qorv::BlockRunner(active, nullptr, nullptr, 0).finish();
  EXPECT_EQ(active.storedCeiling(9), bank.ceilings[9]);
  EXPECT_EQ(coretest::saved(active), lookaheadBytes(bank));
}

TEST(LookaheadState, EachPlugInRefusesTheOthersState) {
  const qorv::BankSnapshot kept = lookaheadBank(3, 1), other = lookaheadBank(12, 6);
  // Qorv's magic over the Lookahead's layout, with a right checksum: only
  // the magic tells it apart.
  std::vector<std::uint8_t> qorvMagic = lookaheadBytes(other);
  // Writes four characters over the start, without the string's terminator, so the bytes after the
  // magic stay as encoded.
  std::memcpy(qorvMagic.data(), "Qorv", 4);
  {
    qorv::BankSnapshot unused;
    // Asks the decoder directly first, so that the refusal does not rest on the instance alone.
    ASSERT_FALSE(qorv::decodeLookaheadState(qorvMagic, unused));
  }
  qorv::BankSnapshot loudCeiling = other;
  // Set before encoding, so the state is well formed but for a value above full scale.
  loudCeiling.ceilings[5] = 1.25f;
  const struct {
    std::string name;
    const qorv::Description& loader;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"Qorv loads the Lookahead's", qorv::qorvDescription(), lookaheadBytes(other)},
      {"the Lookahead loads Qorv's", qorv::lookaheadDescription(), coretest::bytesOf(other)},
      {"the Lookahead loads its layout under Qorv's magic", qorv::lookaheadDescription(),
       qorvMagic},
      {"the Lookahead loads a Ceiling out of range", qorv::lookaheadDescription(),
       lookaheadBytes(loudCeiling)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qorv::Instance instance(c.loader);
    const bool isLookahead = instance.isLookahead();
    // The starting state has to be in the loader's own format, or this first load would be refused
    // as well.
    coretest::VectorSource start(isLookahead ? lookaheadBytes(kept) : coretest::bytesOf(kept));
    ASSERT_TRUE(instance.loadState(start));
    const std::vector<std::uint8_t> before = coretest::saved(instance);
    coretest::VectorSource source(c.bytes);
    bool readFailed = true;
    EXPECT_FALSE(instance.loadState(source, &readFailed));
    // The flag starts as true and must be cleared: the stream was read without trouble, and it is
    // the content that was refused.
    EXPECT_FALSE(readFailed);
    EXPECT_EQ(coretest::saved(instance), before);
    // The kept bank's program is 3 and the refused one's is 12, so a state applied in part would
    // show here.
    EXPECT_EQ(instance.currentProgram(), 3);
  }
}

// ---- Latency ----

TEST(LookaheadInstance, LatencyIsTheStreamsAndTheCeilingsAtThePreparedRate) {
  for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    // The two stages run one after the other, so their delays add up.
    const std::uint32_t expected =
        qorv::engine::streamLookahead(rate) + qorv::engine::CeilingChannel::delayFor(rate);
    qorv::Instance lookahead(qorv::lookaheadDescription()), qorv;
    ASSERT_TRUE(lookahead.prepare(rate, 512));
    ASSERT_TRUE(qorv.prepare(rate, 512));
    EXPECT_EQ(lookahead.latency(), expected);
    EXPECT_EQ(lookahead.description().latencyAt(rate), expected);
    EXPECT_EQ(qorv.latency(), 0u);
    // A new rate moves it; a rate that is none changes nothing.
    ASSERT_TRUE(lookahead.prepare(rate * 2.0, 512));
    EXPECT_EQ(lookahead.latency(), lookahead.description().latencyAt(rate * 2.0));
    EXPECT_FALSE(lookahead.prepare(std::nan(""), 512));
    EXPECT_FALSE(lookahead.prepare(0.0, 512));
    // Still the last rate that was accepted: the NaN and the zero were refused before they could
    // replace it.
    EXPECT_EQ(lookahead.sampleRate(), rate * 2.0);
  }
  // Before any prepare, the latency reported is the one for 48000 Hz.
  EXPECT_EQ(qorv::Instance(qorv::lookaheadDescription()).latency(),
            qorv::lookaheadDescription().latencyAt(48000.0));
}

TEST(LookaheadInstance, UnpreparedBlocksAreSilence) {
  qorv::Instance instance(qorv::lookaheadDescription());
  const Channels input = coretest::material(64, 2);
  // Filled with 0.5, so the silence must really be written and not just be found there.
  Channels out(input.size(), std::vector<float>(64, 0.5f));
  Pointers p(input, out);
  instance.process(p.inputs.data(), p.outputs.data(), 64);
  EXPECT_TRUE(coretest::sameBits(out, Channels(input.size(), std::vector<float>(64))));
}

// ---- The stages in turn ----

// The instance hands the Off delay to the stream's own history and gives
// the ceiling its input's past back when it turns on: its output must stay
// the stream then the ceiling, each run on its own over the same blocks,
// bit for bit, however the Ceiling switches.
TEST(LookaheadInstance, IsTheStreamThenTheCeilingHoweverTheCeilingSwitches) {
  constexpr std::size_t kFrames = 30000;
  const Channels input = coretest::material(kFrames, 13);
  constexpr float kGain = 0.5f;  // 12 dB: the ceiling has peaks to bring down
  struct Change {
    std::size_t frame;
    std::int32_t setting;
  };
  // Changes are listed by rising frame, which the loop that applies them relies on, and each
  // schedule sets its first Ceiling at frame 0.
  const struct {
    std::string name;
    std::vector<Change> changes;
  } schedules[] = {
      {"off throughout", {{0, qorv::kCeilingOff}}},
      {"on throughout", {{0, 50}}},
      // Its history then still reaches back before the first frame.
      {"on within the first history", {{0, qorv::kCeilingOff}, {100, 50}}},
      {"off while reducing, on again",
       {{0, 40}, {6000, qorv::kCeilingOff}, {15000, 55}, {21000, qorv::kCeilingOff}}},
      {"briefly on, briefly off",
       {{0, qorv::kCeilingOff},
        {9000, 10},
        {9100, qorv::kCeilingOff},
        {20000, 60},
        {20050, qorv::kCeilingOff},
        {20100, 0}}},
  };
  // Equal blocks, ragged ones from a single frame up to 3000, and blocks of exactly the prepared
  // 4096.
  const std::vector<std::vector<std::uint32_t>> patterns = {{512}, {1, 77, 3000, 13, 640}, {4096}};
  for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    for (const auto& schedule : schedules)
      for (const auto& sizes : patterns) {
        SCOPED_TRACE(testing::Message()
                     << rate << " Hz, " << schedule.name << ", blocks of " << sizes[0]);
        qorv::Instance instance(qorv::lookaheadDescription());
        ASSERT_TRUE(instance.prepare(rate, 4096));
        instance.setGain(kGain);
        instance.activate(true);
        // One of each per channel, kept across all blocks, because their histories are what the
        // comparison is about.
        std::vector<qorv::engine::StreamChannel> streams(input.size());
        std::vector<qorv::engine::CeilingChannel> ceilings(input.size());
        for (std::size_t c = 0; c < input.size(); ++c) {
          ASSERT_TRUE(streams[c].prepare(qorv::engine::streamLookahead(rate)));
          ASSERT_TRUE(ceilings[c].prepare(rate));
        }
        Channels got(input.size(), std::vector<float>(kFrames));
        Channels expected = got;
        std::size_t next = 0;
        std::int32_t setting = qorv::kCeilingDefault;
        for (std::size_t at = 0, b = 0; at < kFrames; ++b) {
          // Cuts the last block short: 30000 frames are 58 blocks of 512 and one of 304.
          const std::size_t n = std::min<std::size_t>(sizes[b % sizes.size()], kFrames - at);
          // Every change that falls in a block holds from that block's first frame, and the last
          // one wins. With blocks of 512, the changes at 0 and 100 both land in the first block,
          // which then runs at 50 throughout.
          for (; next < schedule.changes.size() && schedule.changes[next].frame < at + n; ++next)
            setting = schedule.changes[next].setting;
          instance.setCeiling(qorv::ceilingOfSetting(setting));
          Pointers p(input, got, at);
          instance.process(p.inputs.data(), p.outputs.data(), static_cast<std::int32_t>(n));
          for (std::size_t c = 0; c < input.size(); ++c) {
            float* out = expected[c].data() + at;
            streams[c].process(input[c].data() + at, out, static_cast<std::int32_t>(n),
                               qorv::targetGainOf(kGain));
            // Works in place on the stream's output. It is called for every block, with the limit
            // 0 while Off, so its history carries on through the switches.
            ceilings[c].process(out, out, static_cast<std::int32_t>(n),
                                qorv::ceilingLinearOf(setting));
          }
          at += n;
        }
        // A failed assertion leaves the test, so the first bad combination of rate, schedule and
        // blocks ends all 60 runs.
        ASSERT_TRUE(coretest::sameBits(got, expected));
      }
}

// ---- Points tied to input frames ----

// A point at an input frame of the whole stream.
struct StreamPoint {
  enum Kind { Gain, Ceiling, Program } kind;
  // Counted from the start of the stream, not of a block; runStream works out the offset.
  std::uint32_t frame;
  std::int32_t value;
};

// Where a block's output goes: into buffers of its own, over the same channel's input, or over the
// input of its neighbour.
enum class Buffers { Separate, InPlace, Swapped };

// Runs input through instance in blocks of the sizes given (cycled), each
// point at its frame's offset within the block that holds it.
Channels runStream(qorv::Instance& instance, const Channels& input,
                   const std::vector<std::uint32_t>& sizes, const std::vector<StreamPoint>& points,
                   Buffers buffers) {
  const std::size_t total = input[0].size();
  Channels out(input.size(), std::vector<float>(total));
  // Each block starts from input not yet overwritten, since a block writes only its own frames of
  // this copy.
  Channels work = input;  // in place and swapped blocks are written over it
  std::size_t at = 0, next = 0;
  for (std::size_t b = 0; at < total; ++b) {
    const auto n =
        static_cast<std::uint32_t>(std::min<std::size_t>(sizes[b % sizes.size()], total - at));
    std::vector<const float*> in;
    std::vector<float*> outs;
    // c ^ 1 pairs channels 0 and 1, 2 and 3, 4 and 5, so the swapped layout needs an even number
    // of channels.
    for (std::size_t c = 0; c < input.size(); ++c) {
      // Swapped: channel c writes the buffer channel c ^ 1 reads.
      in.push_back(buffers == Buffers::Separate ? input[c].data() + at : work[c].data() + at);
      outs.push_back(buffers == Buffers::Separate  ? out[c].data() + at
                     : buffers == Buffers::InPlace ? work[c].data() + at
                                                   : work[c ^ 1].data() + at);
    }
    qorv::BlockRunner runner(instance, in.data(), outs.data(), n);
    // Points must be sorted by frame, as next only moves forward. Each goes to the one block that
    // holds its frame: with blocks of 512, frame 3000 falls in the block from 2560, at offset 440.
    // A point at or beyond the end of the input is never given.
    for (; next < points.size() && points[next].frame < at + n; ++next) {
      const StreamPoint& p = points[next];
      const auto offset = static_cast<std::uint32_t>(p.frame - at);
      if (p.kind == StreamPoint::Gain) runner.gainDb(offset, p.value);
      if (p.kind == StreamPoint::Ceiling) runner.ceiling(offset, p.value);
      if (p.kind == StreamPoint::Program) runner.program(offset, p.value);
    }
    // The block is complete only after this, and the pointers of the next one start where it ends.
    runner.finish();
    at += n;
  }
  if (buffers == Buffers::InPlace) return work;
  // Channel c wrote buffer c ^ 1, so the buffers are put back in channel order before anyone
  // compares them.
  if (buffers == Buffers::Swapped)
    for (std::size_t c = 0; c < input.size(); ++c) out[c] = work[c ^ 1];
  return out;
}

TEST(LookaheadInstance, PointsActAtTheirInputFrameWhateverTheBlocks) {
  constexpr std::size_t kFrames = 24000;  // several latencies at 48 kHz
  const Channels input = coretest::material(kFrames, 11);
  // 2999 and 3000 put two points on neighbouring frames, and 20480 is 40 × 512, the first frame of
  // a block in the first pattern. The program change at 17000 leaves the Ceiling of 12000 behind
  // in program 0, and the last point then edits program 2.
  const std::vector<StreamPoint> points = {
      {StreamPoint::Gain, 0, 6},
      {StreamPoint::Gain, 2999, 12},
      {StreamPoint::Ceiling, 3000, 20},
      {StreamPoint::Gain, 9001, 3},
      {StreamPoint::Ceiling, 12000, qorv::kCeilingOff},
      {StreamPoint::Gain, 15000, 18},
      {StreamPoint::Program, 17000, 2},
      {StreamPoint::Ceiling, 20480, 55},
  };
  const struct {
    std::string name;
    std::vector<std::uint32_t> sizes;
    Buffers buffers;
    std::uint32_t prepared;
  } patterns[] = {
      {"blocks of 512", {512}, Buffers::Separate, 512},
      {"one block", {kFrames}, Buffers::Separate, kFrames},
      {"ragged blocks", {1, 77, 3000, 4096, 13, 640}, Buffers::Separate, 4096},
      {"ragged blocks in place", {300, 1, 2048, 999}, Buffers::InPlace, 2048},
      {"swapped buffers", {256, 1000, 37}, Buffers::Swapped, 1000},
      // Longer blocks than prepared go through scratch in pieces.
      {"swapped, longer than prepared", {5000, 7}, Buffers::Swapped, 64},
  };
  Channels first;
  for (const auto& pattern : patterns) {
    SCOPED_TRACE(pattern.name);
    qorv::Instance instance(qorv::lookaheadDescription());
    // Program 2 differs from what plays before it in both parameters.
    instance.selectProgram(2);
    instance.applyGainDb(9);
    instance.applyCeilingSetting(40);
    // Back to program 0, so that the point at 17000 really changes the program.
    instance.selectProgram(0);
    ASSERT_TRUE(instance.prepare(48000.0, pattern.prepared));
    instance.activate(true);
    const Channels got = runStream(instance, input, pattern.sizes, points, pattern.buffers);
    EXPECT_EQ(instance.currentProgram(), 2);
    EXPECT_EQ(instance.gainDb(), 9);
    // 55 comes from the point at 20480, which replaced the 40 program 2 was given above; its Gain
    // of 9 had no point after the program change.
    EXPECT_EQ(instance.ceilingSetting(), 55);
    // Program 0 keeps the Off it was given at 12000, as later Ceiling points went to program 2.
    EXPECT_EQ(qorv::ceilingSettingOf(static_cast<double>(instance.storedCeiling(0))),
              qorv::kCeilingOff);
    // The first pattern serves as the reference, and every other one must match it bit for bit.
    if (first.empty())
      first = got;
    else
      EXPECT_TRUE(coretest::sameBits(got, first));
  }
  // The stream reaches the output, delayed by the latency.
  const std::size_t latency = qorv::lookaheadDescription().latencyAt(48000.0);
  // Guards against patterns that agree only because all of them are silent.
  bool heard = false;
  for (std::size_t i = latency; i < kFrames && !heard; ++i) heard = first[0][i] != 0.0f;
  EXPECT_TRUE(heard);
}

TEST(LookaheadInstance, QorvIgnoresCeilingPoints) {
  constexpr std::size_t kFrames = 4000;
  const Channels input = coretest::material(kFrames, 12);
  const std::vector<StreamPoint> gains = {{StreamPoint::Gain, 100, 8},
                                          {StreamPoint::Gain, 2500, 14}};
  // The same two Gain points with two Ceiling points between them. In blocks of 700 the Ceilings
  // fall inside blocks, at offsets 50 and 534, where a split would be possible.
  std::vector<StreamPoint> withCeilings = {{StreamPoint::Ceiling, 50, 3},
                                           {StreamPoint::Gain, 100, 8},
                                           {StreamPoint::Ceiling, 1234, qorv::kCeilingOff},
                                           {StreamPoint::Gain, 2500, 14}};
  qorv::Instance plain, pointed;
  const Channels expected = runStream(plain, input, {700}, gains, Buffers::Separate);
  const Channels got = runStream(pointed, input, {700}, withCeilings, Buffers::Separate);
  EXPECT_TRUE(coretest::sameBits(got, expected)) << "a Ceiling point would have split a block";
  // The ignored points must leave no trace in the saved state either.
  EXPECT_EQ(coretest::saved(pointed), coretest::saved(plain));
}

}  // namespace
