// The block runner against the processor run by hand: each case's host
// points must give exactly the engine blocks (pieces and Gains) listed.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "BlockRunner.h"
#include "GainDb.h"
#include "Instance.h"
#include "Material.h"
#include "Processor.h"

namespace {

using coretest::Channels;
using coretest::Pointers;

// Feeds lists of Gain and program points to a BlockRunner and checks its audio bit for bit against
// a plain Processor run over the pieces each Case lists. The points go in by list order, not
// sorted by offset, and finish() closes the block. Besides the audio, the test checks the Gain
// left playing, the current program and the Gains stored in programs. A lead block and a tail
// block around the tested one bring in carried state and show what remains afterwards.
struct Point {
  bool isProgram;
  std::uint32_t offset;
  std::int32_t value;  // decibels, or a program number
};
Point gain(std::uint32_t offset, std::int32_t db) { return {false, offset, db}; }
Point program(std::uint32_t offset, std::int32_t number) { return {true, offset, number}; }

// An engine block from the previous piece's end to end, at db.
struct Piece {
  // Counted from the start of the tested block and exclusive: {100, 4} then {256, 9} means frames
  // 0 to 99 at 4 dB and 100 to 255 at 9 dB.
  std::uint32_t end;
  std::int32_t db;
};

// The ends in pieces must rise and the last must equal frames; with zero frames the list is empty.
// finalDb may differ from the last piece's value, as when a point lies at or beyond the block's
// end and is heard from the next block on.
struct Case {
  std::string name;
  std::uint32_t frames;
  std::vector<Point> points;
  std::vector<Piece> pieces;
  std::int32_t finalDb;  // what plays after the block
  bool changed;          // finish()
  std::int32_t current;  // the program current after the block
  // Further programs to check by number. The current program's stored Gain is compared with
  // finalDb in any case, so an empty list is enough for most cases.
  std::vector<std::pair<std::int32_t, std::int32_t>> stored = {};  // program, its Gain in dB
  bool nullBuffers = false;
};

// The bank every case starts from: program 0 current at 4 dB, program 3 at
// 12 dB, program 5 at 4 dB like program 0.
constexpr std::int32_t kStartDb = 4;
// applyGainDb stores into the program selected just before it, so the order within each turn
// matters. Program 0 comes last and therefore stays current, playing 4 dB.
void setUpBank(qorv::Instance& instance) {
  for (const auto& [number, db] : {std::pair{3, 12}, {5, 4}, {0, kStartDb}}) {
    instance.selectProgram(number);
    instance.applyGainDb(db);
  }
}

// Forty points in one block, two at each value: only the first of each pair
// splits.
Case fortyPoints() {
  // Starts with the piece before the first point, at frame 3, still at the starting Gain.
  Case c{"forty points, each value twice", 256, {}, {{3, kStartDb}}, 0, true, 0};
  for (std::uint32_t k = 0; k < 20; ++k) {
    // Neighbouring values differ, since 7 is not a multiple of 25, and the first, 0, differs from
    // the starting 4 dB. So the first point of each pair does split: 0, 7, 14, 21, 3 and so on.
    const std::int32_t db = static_cast<std::int32_t>(k * 7 % 25);
    c.points.push_back(gain(12 * k + 3, db));
    c.points.push_back(gain(12 * k + 9, db));
    // A value plays until the next pair begins: for k = 0 from frame 3 to 15, and for k = 19 from
    // 231 to the block's end at 8 dB.
    c.pieces.push_back({k + 1 < 20 ? 12 * (k + 1) + 3 : 256, db});
    c.finalDb = db;
  }
  return c;
}

// A split falls where the value to play changes, not at each point. With 9 dB at 200 followed by
// 15 dB at 100, the runner is already at 200 and cannot go back, so 15 replaces 9 there before a
// frame has played at 9. Program points follow the same rule, but may change the current program
// without a split when both programs hold the same Gain.
std::vector<Case> cases() {
  // Adding to this offset in 32 bits would wrap round to a small number, and the point would then
  // seem to lie inside the block.
  constexpr std::uint32_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();
  return {
      {"no points", 256, {}, {{256, kStartDb}}, kStartDb, false, 0},
      {"a point at frame 0", 256, {gain(0, 9)}, {{256, 9}}, 9, true, 0},
      {"a point at the last frame", 256, {gain(255, 9)}, {{255, kStartDb}, {256, 9}}, 9, true, 0},
      {"a point at the block's end", 256, {gain(256, 9)}, {{256, kStartDb}}, 9, true, 0},
      {"a point beyond the block", 256, {gain(1000, 9)}, {{256, kStartDb}}, 9, true, 0},
      {"the largest offset", 256, {gain(kMaxOffset, 9)}, {{256, kStartDb}}, 9, true, 0},
      {"out of order: acts at the last split",
       256,
       {gain(200, 9), gain(100, 15)},
       {{200, kStartDb}, {256, 15}},
       15,
       true,
       0},
      {"one offset twice: the later value plays",
       256,
       {gain(100, 9), gain(100, 15)},
       {{100, kStartDb}, {256, 15}},
       15,
       true,
       0},
      {"a repeated value splits nothing",
       256,
       {gain(100, 9), gain(150, 9)},
       {{100, kStartDb}, {256, 9}},
       9,
       true,
       0},
      {"the value playing splits nothing",
       256,
       {gain(100, kStartDb)},
       {{256, kStartDb}},
       kStartDb,
       false,
       0},
      {"there and back",
       256,
       {gain(100, 9), gain(150, kStartDb)},
       {{100, kStartDb}, {150, 9}, {256, kStartDb}},
       kStartDb,
       true,
       0},
      fortyPoints(),
      {"a zero-length block takes the values", 0, {gain(0, 9), gain(7, 11)}, {}, 11, true, 0},
      {"a flush without buffers takes the values", 0, {gain(0, 9)}, {}, 9, true, 0, {}, true},
      {"a program point plays the program's Gain",
       256,
       {program(100, 3)},
       {{100, kStartDb}, {256, 12}},
       12,
       true,
       3,
       {{0, kStartDb}, {3, 12}}},
      {"the current program's point does nothing",
       256,
       {program(100, 0)},
       {{256, kStartDb}},
       kStartDb,
       false,
       0},
      {"a program of the same Gain splits nothing but becomes current",
       256,
       {program(100, 5)},
       {{256, kStartDb}},
       kStartDb,
       true,
       5},
      {"numbers that are no program do nothing",
       256,
       {program(100, 16), program(120, -1)},
       {{256, kStartDb}},
       kStartDb,
       false,
       0},
      {"a Gain point is stored in the program current at that point",
       256,
       {gain(50, 6), program(100, 3), gain(150, 20), program(200, 0)},
       {{50, kStartDb}, {100, 6}, {150, 12}, {200, 20}, {256, 6}},
       6,
       true,
       0,
       {{0, 6}, {3, 20}}},
      {"a program point before the last split acts there",
       256,
       {gain(200, 9), program(100, 3)},
       {{200, kStartDb}, {256, 12}},
       12,
       true,
       3,
       {{0, 9}, {3, 12}}},
      {"a program point beyond the block", 256, {program(500, 3)}, {{256, kStartDb}}, 12, true, 3},
  };
}

TEST(BlockRunner, SplitsWhereTheWholeDecibelValueChanges) {
  // A block before and after each case, so that the carried state going in
  // is not a new one's and the one coming out is checked too.
  constexpr std::uint32_t kLead = 100, kTail = 64;
  // Each case gets its own input, the same from run to run because the seeds count up from 1.
  unsigned seed = 1;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::size_t total = kLead + c.frames + kTail;
    const Channels input = coretest::material(total, seed++);
    // Both outputs start at -7, and the hand run overwrites all of expected. A frame the runner
    // leaves unwritten therefore shows up as a difference.
    Channels got(input.size(), std::vector<float>(total, -7.0f)), expected = got;

    qorv::Instance instance;
    // 256 is the longest block any of the runners below is given.
    ASSERT_TRUE(instance.prepare(256));
    instance.activate(true);
    setUpBank(instance);
    Pointers lead(input, got), block(input, got, kLead), tail(input, got, kLead + c.frames);
    // With no points, finish() plays the whole lead at the starting Gain.
    qorv::BlockRunner(instance, lead.inputs.data(), lead.outputs.data(), kLead).finish();
    // The case without buffers passes null and has zero frames, so there is no audio to read or
    // write.
    qorv::BlockRunner runner(instance, c.nullBuffers ? nullptr : block.inputs.data(),
                             c.nullBuffers ? nullptr : block.outputs.data(), c.frames);
    for (const Point& p : c.points)
      p.isProgram ? runner.program(p.offset, p.value) : runner.gainDb(p.offset, p.value);
    // Called once the points are in. It reports a change of Gain or of current program: moving to
    // program 5 counts although its Gain is also 4 dB, while going to 9 dB and back counts
    // although the final value is the starting one.
    EXPECT_EQ(runner.finish(), c.changed);
    EXPECT_EQ(runner.currentDb(), c.finalDb);
    qorv::BlockRunner(instance, tail.inputs.data(), tail.outputs.data(), kTail).finish();

    qorv::Processor byHand;
    std::uint32_t at = 0;
    // Plays the next frames of the input at one Gain and moves at forward, so successive calls
    // join without a gap and the Processor carries its state across them.
    const auto run = [&](std::uint32_t frames, std::int32_t db) {
      Pointers p(input, expected, at);
      byHand.setGain(qorv::gainOfDb(db));
      byHand.process(p.inputs.data(), p.outputs.data(), qorv::kMaxChannels,
                     static_cast<std::int32_t>(frames));
      at += frames;
    };
    run(kLead, kStartDb);
    // piece.end counts from the block's start but at includes the lead. With ends 100 and 256, the
    // first run is 100 + 100 - 100 = 100 frames and the second 100 + 256 - 200 = 156.
    for (const Piece& piece : c.pieces) run(kLead + piece.end - at, piece.db);
    ASSERT_EQ(at, kLead + c.frames) << "the pieces cover the block";
    // The tail is where a value from a point at or beyond the block's end is first heard.
    run(kTail, c.finalDb);

    EXPECT_TRUE(coretest::sameBits(got, expected));
    EXPECT_EQ(instance.currentProgram(), c.current);
    EXPECT_EQ(instance.gainDb(), c.finalDb);
    // What plays must also be what the current program has stored, whichever kind of point came
    // last.
    EXPECT_EQ(qorv::gainDbOf(instance.storedGain(c.current)), c.finalDb);
    for (const auto& [number, db] : c.stored)
      EXPECT_EQ(qorv::gainDbOf(instance.storedGain(number)), db) << "program " << number;
  }
}

}  // namespace
