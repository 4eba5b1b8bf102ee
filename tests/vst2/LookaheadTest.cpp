// Qorv Lookahead through qorv-lookahead.so's entry: its two parameters as a
// host shows them, programs storing both, the state as chunks, the output
// for every host block pattern, and hostile calls.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "BankState.h"
#include "LookaheadSupport.h"
#include "TestHost.h"

using namespace qorv::vst2;
using lookahead::ceilingOf;
using lookahead::Channels;
using lookahead::gainOf;
using lookahead::kCeiling;
using lookahead::kGain;
using lookahead::Point;
using testhost::Host;

namespace {

std::string display(Host& host, int32 index) {
  // One more than kVstMaxParamStrLen, to count the terminator as well as the characters.
  return host.text(effGetParamDisplay, index, kVstMaxParamStrLen + 1);
}

// ---- Parameters ----

TEST(LookaheadParameters, NamesLabelsAndDefaults) {
  Host host;
  EXPECT_EQ(host.text(effGetParamName, kGain, kVstMaxParamStrLen + 1), "Gain");
  EXPECT_EQ(host.text(effGetParamLabel, kGain, kVstMaxParamStrLen + 1), "dB");
  EXPECT_EQ(host.text(effGetParamName, kCeiling, kVstMaxParamStrLen + 1), "Ceiling");
  EXPECT_EQ(host.text(effGetParamLabel, kCeiling, kVstMaxParamStrLen + 1), "dBTP");
  EXPECT_EQ(host.getParameter(kGain), 0.0f);
  EXPECT_EQ(host.getParameter(kCeiling), ceilingOf(qorv::kCeilingDefault));
  EXPECT_EQ(display(host, kGain), "0");
  EXPECT_EQ(display(host, kCeiling), "-1.0");
  // Qorv's Gain index 2 is not one of the Lookahead's.
  for (int32 index : {2, -1, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(host.text(effGetParamName, index), "");
    EXPECT_EQ(host.text(effGetParamLabel, index), "");
    EXPECT_EQ(host.text(effGetParamDisplay, index), "");
    // Writing to an index without a parameter must be ignored: the read that follows still gives
    // 0.0, and the checks after the loop make sure that the 0.5 didn't land in Gain or Ceiling
    // instead.
    host.setParameter(index, 0.5f);
    EXPECT_EQ(host.getParameter(index), 0.0f);
  }
  EXPECT_EQ(host.getParameter(kGain), 0.0f);
  EXPECT_EQ(host.getParameter(kCeiling), ceilingOf(qorv::kCeilingDefault));
}

TEST(LookaheadParameters, DisplayOverValues) {
  struct Case {
    int32 index;
    float value;
    const char* display;
    float stored;  // what getParameter answers after
  };
  // Gain spans 0 to 24 dB, so 0.51 is 12.24 dB and shows "12" while the stored value stays 0.51.
  // Ceiling settings count tenths of a decibel up from -6.0: setting 45 is -6.0 + 4.5 = -1.5 and
  // setting 60 is 0.0. Setting 61, one past the last level, is "Off", and so is the value 1.0.
  const Case cases[] = {
      {kGain, 0.0f, "0", 0.0f},
      {kGain, gainOf(1), "1", gainOf(1)},
      {kGain, gainOf(12), "12", gainOf(12)},
      {kGain, 0.51f, "12", 0.51f},  // stored as given, shown by whole decibels
      {kGain, 1.0f, "24", 1.0f},
      {kCeiling, 0.0f, "-6.0", 0.0f},
      {kCeiling, ceilingOf(1), "-5.9", ceilingOf(1)},
      {kCeiling, ceilingOf(45), "-1.5", ceilingOf(45)},
      {kCeiling, ceilingOf(50), "-1.0", ceilingOf(50)},
      {kCeiling, ceilingOf(59), "-0.1", ceilingOf(59)},
      {kCeiling, ceilingOf(60), "0.0", ceilingOf(60)},
      {kCeiling, ceilingOf(61), "Off", ceilingOf(61)},
      {kCeiling, 1.0f, "Off", 1.0f},
      // Out of range: clamped as stored.
      {kCeiling, 1.5f, "Off", 1.0f},
      {kCeiling, -0.5f, "-6.0", 0.0f},
  };
  Host host;
  // One effect takes all the cases in turn, so each value also has to replace the one before it
  // completely.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.value));
    host.setParameter(c.index, c.value);
    EXPECT_EQ(display(host, c.index), c.display);
    EXPECT_EQ(host.getParameter(c.index), c.stored);
  }
  // Each parameter keeps its own value.
  host.setParameter(kGain, gainOf(7));
  host.setParameter(kCeiling, ceilingOf(30));
  EXPECT_EQ(display(host, kGain), "7");
  EXPECT_EQ(display(host, kCeiling), "-3.0");
}

// ---- Programs ----

TEST(LookaheadPrograms, EachStoresGainCeilingAndName) {
  Host host;
  // Each program gets its own pair of values. The largest ceiling setting is 15 × 3 = 45, so none
  // of them reaches Off at 61.
  for (int32 p = 0; p < 16; ++p) {
    host.dispatch(effSetProgram, 0, p);
    host.setParameter(kGain, gainOf(p));
    host.setParameter(kCeiling, ceilingOf(p * 3));
    std::string name = "P" + std::to_string(p);
    host.dispatch(effSetProgramName, 0, 0, name.data());
  }
  // Reading out of order means that each value has to come from the program just chosen and not
  // from the last one written. Program 7 must stay last: the checks after the loop expect it to be
  // current still, with ceiling setting 7 × 3 = 21.
  for (int32 p : {3, 15, 0, 7}) {
    SCOPED_TRACE(p);
    host.dispatch(effSetProgram, 0, p);
    EXPECT_EQ(host.dispatch(effGetProgram), p);
    EXPECT_EQ(host.getParameter(kGain), gainOf(p));
    EXPECT_EQ(host.getParameter(kCeiling), ceilingOf(p * 3));
    EXPECT_EQ(host.text(effGetProgramName, 0, kVstMaxProgNameLen), "P" + std::to_string(p));
    char indexed[kVstMaxProgNameLen] = {};
    EXPECT_EQ(host.dispatch(effGetProgramNameIndexed, p, 0, indexed), 1);
    EXPECT_STREQ(indexed, ("P" + std::to_string(p)).c_str());
  }
  // Numbers outside the bank change nothing.
  host.dispatch(effSetProgram, 0, 16);
  host.dispatch(effSetProgram, 0, -1);
  EXPECT_EQ(host.dispatch(effGetProgram), 7);
  EXPECT_EQ(host.getParameter(kCeiling), ceilingOf(21));
}

TEST(LookaheadPrograms, ANewEffectsProgramsAreInitAtTheDefaults) {
  Host host;
  for (int32 p : {0, 9, 15}) {
    SCOPED_TRACE(p);
    host.dispatch(effSetProgram, 0, p);
    EXPECT_EQ(host.getParameter(kGain), 0.0f);
    EXPECT_EQ(host.getParameter(kCeiling), ceilingOf(qorv::kCeilingDefault));
    // The default names count from 1 while program numbers count from 0, so program 9 is "Init
    // 10".
    EXPECT_EQ(host.text(effGetProgramName, 0, kVstMaxProgNameLen), "Init " + std::to_string(p + 1));
  }
}

// ---- Chunks ----

std::vector<std::uint8_t> chunkOf(Host& host, bool isPreset) {
  void* data = nullptr;
  // Index 1 asks for the current program alone and 0 for the whole bank. The answer is the size in
  // bytes, and the effect puts the address of the bytes in data. A refusal becomes an empty
  // vector, so callers that need a chunk check for that first.
  const intptr size = host.dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
  if (size <= 0 || data == nullptr) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Copied into a vector of its own, so that later requests to the effect can't change the bytes a
  // test holds.
  return {bytes, bytes + size};
}

intptr setChunk(Host& host, std::vector<std::uint8_t> bytes, bool isPreset) {
  // The effect is given the by-value copy, never the caller's bytes. An empty vector is sent as a
  // null pointer with size 0. The answer is passed on: 1 for a chunk taken, 0 for one refused.
  return host.dispatch(effSetChunk, isPreset ? 1 : 0, static_cast<intptr>(bytes.size()),
                       bytes.empty() ? nullptr : bytes.data());
}

// Every program its own values and name, program 7 current.
void fillBank(Host& host) {
  // Gains run from 24 dB down to 9 and ceiling settings from 61 (Off) down to 31, always odd. No
  // program therefore matches the defaults, Gain 0 and setting 50, and a program that failed to
  // load shows up. Program 7, for example, gets 24 - 7 = 17 dB and setting 61 - 14 = 47.
  for (int32 p = 0; p < 16; ++p) {
    host.dispatch(effSetProgram, 0, p);
    host.setParameter(kGain, gainOf(24 - p));
    host.setParameter(kCeiling, ceilingOf(61 - p * 2));
    std::string name = "Bank " + std::to_string(p);
    host.dispatch(effSetProgramName, 0, 0, name.data());
  }
  // Chosen last, because the loop leaves program 15 current.
  host.dispatch(effSetProgram, 0, 7);
}

TEST(LookaheadChunks, TheBankRoundTrips) {
  Host from;
  fillBank(from);
  const std::vector<std::uint8_t> bank = chunkOf(from, false);
  ASSERT_EQ(bank.size(), qorv::kLookaheadStateSize);
  EXPECT_EQ(std::string(bank.begin(), bank.begin() + 4), "QorL");
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "while running" : "while off");
    Host to;
    if (running) lookahead::start(to, 48000.0f, 64);
    EXPECT_EQ(setChunk(to, bank, false), 1);
    // What the host reads back at once, before any block takes the state.
    EXPECT_EQ(to.dispatch(effGetProgram), 7);
    EXPECT_EQ(to.getParameter(kGain), gainOf(17));
    EXPECT_EQ(to.getParameter(kCeiling), ceilingOf(47));
    // Storing the loaded bank again must give the same bytes, which covers the current program and
    // all the names as well as the values.
    EXPECT_EQ(chunkOf(to, false), bank);
    // A running effect also gets one block after the load, of the size announced to it. The
    // programs are checked after that block, so the state has to survive being taken over by
    // processing.
    if (running) {
      Channels in = lookahead::silence(64);
      lookahead::runHost(to, in, {64}, {});
    }
    for (int32 p = 0; p < 16; ++p) {
      SCOPED_TRACE(p);
      to.dispatch(effSetProgram, 0, p);
      EXPECT_EQ(to.getParameter(kGain), gainOf(24 - p));
      EXPECT_EQ(to.getParameter(kCeiling), ceilingOf(61 - p * 2));
      EXPECT_EQ(to.text(effGetProgramName, 0, kVstMaxProgNameLen), "Bank " + std::to_string(p));
    }
  }
}

TEST(LookaheadChunks, AProgramRoundTripsIntoTheCurrentProgram) {
  Host from;
  fillBank(from);
  from.dispatch(effSetProgram, 0, 4);
  const std::vector<std::uint8_t> program = chunkOf(from, true);
  ASSERT_FALSE(program.empty());
  // The two kinds of chunk differ in length, so one can't pass for the other by size.
  EXPECT_NE(program.size(), qorv::kLookaheadStateSize);

  Host to;
  // The chunk was stored from program 4 and is loaded while program 2 is current. It must fill
  // program 2 and leave the choice of program alone. The values expected are program 4's from
  // fillBank: 24 - 4 = 20 dB and setting 61 - 8 = 53.
  to.dispatch(effSetProgram, 0, 2);
  EXPECT_EQ(setChunk(to, program, true), 1);
  EXPECT_EQ(to.dispatch(effGetProgram), 2);
  EXPECT_EQ(to.getParameter(kGain), gainOf(20));
  EXPECT_EQ(to.getParameter(kCeiling), ceilingOf(53));
  EXPECT_EQ(to.text(effGetProgramName, 0, kVstMaxProgNameLen), "Bank 4");
  EXPECT_EQ(chunkOf(to, true), program);
  // The other programs are as they were.
  to.dispatch(effSetProgram, 0, 3);
  // Program 3 of the receiving effect was never edited, so it must still show the defaults.
  EXPECT_EQ(to.getParameter(kGain), 0.0f);
  EXPECT_EQ(to.text(effGetProgramName, 0, kVstMaxProgNameLen), "Init 4");
}

// Qorv's state, either chunk in the other's place, and damaged bytes:
// answered 0, nothing changed.
TEST(LookaheadChunks, ForeignAndDamagedChunksAreRefused) {
  Host source;
  fillBank(source);
  const std::vector<std::uint8_t> bank = chunkOf(source, false);
  const std::vector<std::uint8_t> program = chunkOf(source, true);
  // A well-formed state with edited values, so that it is refused for being another plug-in's and
  // not for being damaged.
  qorv::BankSnapshot qorvBank;
  qorvBank.current = 3;
  qorvBank.gains.fill(0.5f);
  const auto qorvBytes = qorv::encodeBankState(qorvBank);
  const std::vector<std::uint8_t> qorvState(qorvBytes.begin(), qorvBytes.end());

  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool isPreset;
  };
  std::vector<Case> cases = {
      {"Qorv's state as the bank", qorvState, false},
      {"Qorv's state as a program", qorvState, true},
      {"the program as the bank", program, false},
      {"the bank as a program", bank, true},
      {"empty bank", {}, false},
      {"empty program", {}, true},
      {"bank one byte short", {bank.begin(), bank.end() - 1}, false},
      {"program one byte short", {program.begin(), program.end() - 1}, true},
  };
  auto longer = bank;
  longer.push_back(0);
  cases.push_back({"bank one byte long", longer, false});
  auto longerProgram = program;
  longerProgram.push_back(0);
  cases.push_back({"program one byte long", longerProgram, true});
  for (std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{5}, std::size_t{9},
                         bank.size() / 2, bank.size() - 1}) {
    auto damaged = bank;
    // Flips a single bit and keeps the length, so a check of the size alone can't catch it.
    damaged[at] ^= 0x10;
    cases.push_back({"bank byte " + std::to_string(at) + " flipped", damaged, false});
  }
  for (std::size_t at = 0; at < program.size(); at += 5) {
    auto damaged = program;
    // Flipping the lowest bit can turn one letter of a name into another, such as 'B' (0x42) into
    // 'C' (0x43). Such a chunk still looks plausible, so refusing it takes more than checks of
    // length and range.
    damaged[at] ^= 0x01;
    cases.push_back({"program byte " + std::to_string(at) + " flipped", damaged, true});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new effect for each case, so that a chunk wrongly accepted can't affect the cases after
    // it. Program 5 and its values differ from the defaults, so a refusal that reset the effect
    // would show as well.
    Host host;
    host.dispatch(effSetProgram, 0, 5);
    host.setParameter(kGain, gainOf(9));
    host.setParameter(kCeiling, ceilingOf(12));
    // The whole bank is compared before and after, which covers the other fifteen programs and the
    // names; the checks of single values then make a failure easier to read.
    const auto before = chunkOf(host, false);
    EXPECT_EQ(setChunk(host, c.bytes, c.isPreset), 0);
    EXPECT_EQ(chunkOf(host, false), before);
    EXPECT_EQ(host.dispatch(effGetProgram), 5);
    EXPECT_EQ(host.getParameter(kGain), gainOf(9));
    EXPECT_EQ(host.getParameter(kCeiling), ceilingOf(12));
  }
  Host host;
  void* none = nullptr;
  EXPECT_EQ(host.dispatch(effGetChunk, 0, 0, nullptr), 0);
  EXPECT_EQ(host.dispatch(effSetChunk, 0, 100, none), 0);
  // The pointer is good and only the size is wrong: a negative size must be refused and not taken
  // for a very large one.
  EXPECT_EQ(host.dispatch(effSetChunk, 0, -5, const_cast<std::uint8_t*>(bank.data())), 0);
}

// ---- Output ----

// The points a session sets: Gain and Ceiling changes through the stream.
std::vector<Point> changes(std::size_t delay) {
  // Keep these in order of frame: runHost walks the list once and stops at the first point that
  // isn't due yet, so a point out of order would be set late. The first three fall within the
  // initial silence and the others after it.
  return {{0, kGain, gainOf(12)},
          {delay / 3, kCeiling, ceilingOf(20)},
          {delay / 2, kGain, gainOf(20)},
          {delay + 700, kGain, gainOf(3)},
          {delay + 1500, kCeiling, ceilingOf(qorv::kCeilingOff)},
          {delay + 2200, kGain, gainOf(24)}};
}

TEST(LookaheadOutput, EveryBlockPatternGivesTheCoresStream) {
  const std::size_t delay = lookahead::latencyAt(48000.0);
  // The 3000 frames after the delay reach past the last change, at delay + 2200, so every point's
  // frame lies within the stream.
  const Channels in = lookahead::material(delay + 3000, 7);
  const std::vector<Point> points = changes(delay);
  struct Case {
    std::string name;
    std::vector<int32> blocks;
  };
  const std::size_t n = in[0].size();
  const Case cases[] = {
      {"1", lookahead::blocksOf(n, {1})},       {"7", lookahead::blocksOf(n, {7})},
      {"64", lookahead::blocksOf(n, {64})},     {"511", lookahead::blocksOf(n, {511})},
      {"4096", lookahead::blocksOf(n, {4096})}, {"random", lookahead::randomBlocks(n, 11, 1500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    // Announces the pattern's largest block, so no block here exceeds what the effect was told.
    // Larger ones are tested under the hostile calls.
    lookahead::start(host, 48000.0f, *std::max_element(c.blocks.begin(), c.blocks.end()));
    const Channels out = lookahead::runHost(host, in, c.blocks, points);
    EXPECT_TRUE(lookahead::silentFor(out, delay));
    // The reference is computed anew for each pattern, because the block lengths decide where a
    // change counts. With blocks of 7, a change at frame 10 lands at 14; with blocks of 64, at 64.
    // The core still takes all the input in one block, so any trace of the block boundaries in the
    // plug-in's output shows as a differing bit.
    EXPECT_TRUE(lookahead::sameBits(out, lookahead::runCore(48000.0, in, points, c.blocks)));
  }
}

TEST(LookaheadOutput, EachRateGivesTheCoresStreamForThatRate) {
  for (float rate : {44100.0f, 96000.0f, 192000.0f}) {
    SCOPED_TRACE(rate);
    // The delay depends on the rate, so an effect that stayed at another rate's latency would fail
    // the silence check or the comparison.
    const std::size_t delay = lookahead::latencyAt(rate);
    const Channels in = lookahead::material(delay + 2000, 3);
    const auto blocks = lookahead::blocksOf(in[0].size(), {1024});
    const std::vector<Point> points = {{0, kGain, gainOf(18)}};
    Host host;
    lookahead::start(host, rate, 1024);
    const Channels out = lookahead::runHost(host, in, blocks, points);
    EXPECT_TRUE(lookahead::silentFor(out, delay));
    EXPECT_TRUE(lookahead::sameBits(out, lookahead::runCore(rate, in, points, blocks)));
  }
}

// ---- Hostile calls ----

TEST(LookaheadHostile, EmptyBlocksAndBlocksLargerThanAnnounced) {
  const std::size_t delay = lookahead::latencyAt(48000.0);
  const Channels in = lookahead::material(delay + 2500, 5);
  const std::vector<Point> points = changes(delay);
  std::vector<int32> blocks;
  // A size of 0 adds an empty block without moving on, so the blocks begin at frames 0, 1, 1,
  // 3001, 3001, 3001 and 3065. A change that lands at 3001 is set just before an empty block and
  // has to last through it to count in the 64 frames that follow.
  for (int32 n : lookahead::blocksOf(in[0].size(), {1, 0, 3000, 0, 0, 64, 9000}))
    blocks.push_back(n);
  Host host;
  lookahead::start(host, 48000.0f, 64);  // announces 64, sends up to 9000
  const Channels out = lookahead::runHost(host, in, blocks, points);
  EXPECT_TRUE(lookahead::silentFor(out, delay));
  EXPECT_TRUE(lookahead::sameBits(out, lookahead::runCore(48000.0, in, points, blocks)));
}

TEST(LookaheadHostile, ProcessBeforeResumeIsSilence) {
  Host host;
  Channels in = lookahead::material(512);
  // The effect is never switched on here. runHost fills the outputs with 0.75 beforehand, so the
  // effect has to write the zeros itself; leaving the buffers alone would fail.
  const Channels out = lookahead::runHost(host, in, {512}, {{0, kGain, gainOf(12)}});
  EXPECT_TRUE(lookahead::sameBits(out, lookahead::silence(512)));
  // Gain set while the effect is off is stored all the same.
  EXPECT_EQ(host.getParameter(kGain), gainOf(12));
}

// effMainsChanged 0 then 1 in the middle of a stream: the stream starts
// afresh, with Gain, Ceiling and the program kept.
TEST(LookaheadHostile, SuspendAndResumeStartAFreshStream) {
  const std::size_t delay = lookahead::latencyAt(48000.0);
  const Channels in = lookahead::material(delay + 1500, 9);
  const auto blocks = lookahead::blocksOf(in[0].size(), {333});
  Host host;
  lookahead::start(host, 48000.0f, 512);
  // Chosen before the first stream, so that the Gain and Ceiling set by its points belong to
  // program 6.
  host.dispatch(effSetProgram, 0, 6);
  const std::vector<Point> points = {{0, kGain, gainOf(15)}, {0, kCeiling, ceilingOf(40)}};
  // The first stream runs past the delay and uses other material, so the effect is full of sound
  // when it is switched off. Anything left over would break the silence expected at the start of
  // the second stream.
  lookahead::runHost(host, lookahead::material(delay + 777, 2),
                     lookahead::blocksOf(delay + 777, {512}), points);
  host.dispatch(effMainsChanged, 0, 0);
  host.dispatch(effMainsChanged, 0, 1);
  EXPECT_EQ(host.dispatch(effGetProgram), 6);
  // No points are passed this time, while the reference gets both at frame 0: the Gain and Ceiling
  // kept from before must act from the first frame.
  const Channels out = lookahead::runHost(host, in, blocks, {});
  EXPECT_TRUE(lookahead::silentFor(out, delay));
  EXPECT_TRUE(lookahead::sameBits(out, lookahead::runCore(48000.0, in, points, blocks)));
}

TEST(LookaheadHostile, ARateChangeGivesTheNewRatesStream) {
  const std::size_t delay = lookahead::latencyAt(96000.0);
  const Channels in = lookahead::material(delay + 1200, 4);
  const auto blocks = lookahead::blocksOf(in[0].size(), {700});
  const std::vector<Point> points = {{0, kGain, gainOf(10)}};
  Host host;
  lookahead::start(host, 48000.0f, 700);
  lookahead::runHost(host, lookahead::material(3000), lookahead::blocksOf(3000, {700}), points);
  // Announced while running, as some hosts do, then the switch off and on.
  host.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
  // These blocks arrive between the announcement and the switch off. Their output isn't compared;
  // what counts is that they leave no trace in the stream after the resume.
  lookahead::runHost(host, lookahead::material(1400), lookahead::blocksOf(1400, {700}), {});
  host.dispatch(effMainsChanged, 0, 0);
  host.dispatch(effMainsChanged, 0, 1);
  // Read after the resume, since a rate announced while running takes effect only then.
  EXPECT_EQ(host.effect()->initialDelay, static_cast<int32>(delay));
  const Channels out = lookahead::runHost(host, in, blocks, {});
  EXPECT_TRUE(lookahead::silentFor(out, delay));
  EXPECT_TRUE(lookahead::sameBits(out, lookahead::runCore(96000.0, in, points, blocks)));
}

// Buffers the host shares between channels (in place, or every channel on
// one buffer) are read before they are written.
TEST(LookaheadHostile, InPlaceBuffersGiveTheSameStream) {
  const std::size_t delay = lookahead::latencyAt(48000.0);
  const Channels in = lookahead::material(delay + 1000, 8);
  const auto blocks = lookahead::blocksOf(in[0].size(), {256});
  const std::vector<Point> points = {{0, kGain, gainOf(14)}};
  Host host;
  lookahead::start(host, 48000.0f, 256);
  // Set directly because this test doesn't use runHost; the points above go to the reference only.
  // Both sides then have 14 dB from frame 0.
  host.setParameter(kGain, gainOf(14));
  // Each buffer holds input until its block is processed and output afterwards. Working on a copy
  // keeps the original input for the reference.
  Channels buffers = in;
  std::size_t start = 0;
  for (int32 n : blocks) {
    float* io[lookahead::kChannels];
    for (std::size_t ch = 0; ch < lookahead::kChannels; ++ch) io[ch] = buffers[ch].data() + start;
    host.process(io, io, n);
    start += static_cast<std::size_t>(n);
  }
  EXPECT_TRUE(lookahead::sameBits(buffers, lookahead::runCore(48000.0, in, points, blocks)));
}

}  // namespace
