// The instance: blocks whose buffers cross channels, the saved state handed
// to the audio thread, and instances that share nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "BankState.h"
#include "BlockRunner.h"
#include "GainDb.h"
#include "Instance.h"
#include "Material.h"
#include "Processor.h"
#include "StateStreams.h"

namespace {

using coretest::Channels;
using coretest::Pointers;

// Both sides of the crossing comparisons get this same Gain, so a difference in their output can
// only come from how the buffers are laid out.
constexpr std::int32_t kGainDb = 12;

// ---- Crossed buffers ----

struct Crossing {
  // Shown through SCOPED_TRACE, so a failure says which crossing it belongs to.
  std::string name;
  // The buffer each channel writes; channel c reads buffer c, or with
  // oneBuffer every port is buffer 0.
  std::array<std::size_t, qorv::kMaxChannels> writes;
  // When set, the constructor of CrossedBlock picks buffer 0 for every port and does not look at
  // writes, which is why that case can leave writes empty.
  bool oneBuffer = false;
};

// Each channel's input placed in its own buffer, as a host fills them, and
// the pointers of the crossing over them.
struct CrossedBlock {
  // Copies frames at to at + frames of each channel, so the block can be overwritten while the
  // caller's input stays intact for the reference run.
  CrossedBlock(const Crossing& crossing, const Channels& input, std::size_t at,
               std::size_t frames) {
    for (const auto& channel : input)
      buffers.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(at),
                           channel.begin() + static_cast<std::ptrdiff_t>(at + frames));
    for (std::size_t c = 0; c < buffers.size(); ++c) {
      inputs.push_back(buffers[crossing.oneBuffer ? 0 : c].data());
      // With the swap {1, 0, ...}, channel 0 reads buffer 0 and writes buffer 1, while channel 1
      // reads buffer 1 and writes buffer 0: whichever runs first overwrites the other's input.
      outputs.push_back(buffers[crossing.oneBuffer ? 0 : crossing.writes[c]].data());
    }
  }
  // The two pointer lists point into these vectors, so a copied block would still point at the
  // buffers of the block it was copied from.
  Channels buffers;
  std::vector<const float*> inputs;
  std::vector<float*> outputs;
};

TEST(Instance, CrossedBuffersGiveWhatSeparateBuffersGive) {
  const Crossing crossings[] = {
      {"a swap of two channels", {1, 0, 2, 3, 4, 5}},
      {"a rotation of three", {1, 2, 0, 3, 4, 5}},
      {"every port on one buffer", {}, true},
  };
  // 890 frames in all. The 512 equals the prepared size, so the longest block is just as long as
  // preparation allows, and the 1 is the shortest block that has samples.
  const std::size_t blocks[] = {300, 77, 512, 1};
  std::size_t total = 0;
  for (std::size_t n : blocks) total += n;
  for (const Crossing& crossing : crossings) {
    SCOPED_TRACE(crossing.name);
    Channels input = coretest::material(total, 3);
    // On one buffer every channel reads the same samples.
    if (crossing.oneBuffer) input.assign(input.size(), input[0]);
    // Only the crossed instance is prepared; the separate one never has an output over an input.
    // Both live through all four blocks, so state carried from block to block is compared too.
    qorv::Instance separate, crossed;
    ASSERT_TRUE(crossed.prepare(512));
    for (qorv::Instance* i : {&separate, &crossed}) i->applyGainDb(kGainDb);
    std::size_t at = 0;
    for (std::size_t frames : blocks) {
      Channels expected(input.size(), std::vector<float>(frames));
      // The input is read from frame at, but expected holds this one block only, so its output
      // offset is 0.
      Pointers p(input, expected, at, 0);
      separate.process(p.inputs.data(), p.outputs.data(), static_cast<std::int32_t>(frames));
      // Built anew for each block, because processing leaves output where the input was.
      CrossedBlock block(crossing, input, at, frames);
      crossed.process(block.inputs.data(), block.outputs.data(), static_cast<std::int32_t>(frames));
      if (crossing.oneBuffer) {
        // Each channel writes all of its output over the one buffer, in
        // channel order, so the last channel's output is what stays.
        EXPECT_TRUE(coretest::sameBits({block.buffers[0]}, {expected.back()})) << "at " << at;
      } else {
        Channels got;
        // Puts the outputs back in channel order: in the rotation {1, 2, 0}, channel 2's output
        // lies in buffer 0 and becomes got[2].
        for (std::size_t c = 0; c < input.size(); ++c)
          got.push_back(block.buffers[crossing.writes[c]]);
        EXPECT_TRUE(coretest::sameBits(got, expected)) << "at " << at;
      }
      at += frames;
    }
  }
}

// Prepared for 99 frames and given 100, the instance must still process the block, with the same
// bits as a bare Processor run over equally crossed pointers.
TEST(Instance, ABlockLongerThanPreparedKeepsTheProcessorsOrder) {
  const Crossing swap{"a swap", {1, 0, 2, 3, 4, 5}};
  constexpr std::size_t kFrames = 100;
  const Channels input = coretest::material(kFrames, 4);
  qorv::Instance instance;
  ASSERT_TRUE(instance.prepare(kFrames - 1));
  instance.applyGainDb(kGainDb);
  CrossedBlock got(swap, input, 0, kFrames);
  instance.process(got.inputs.data(), got.outputs.data(), kFrames);

  qorv::Processor processor;
  processor.setGain(qorv::gainOfDb(kGainDb));
  // A second copy of the same input, as the instance has already written over the first.
  CrossedBlock expected(swap, input, 0, kFrames);
  processor.process(expected.inputs.data(), expected.outputs.data(), qorv::kMaxChannels, kFrames);
  EXPECT_TRUE(coretest::sameBits(got.buffers, expected.buffers));

  // In order, the swap reads a sample already written: what the scratch
  // path is for.
  Channels separate(input.size(), std::vector<float>(kFrames));
  Pointers p(input, separate);
  // The crossed run left its history in the processor; without the reset this run would not start
  // where the other two did.
  processor.resetState();
  processor.process(p.inputs.data(), p.outputs.data(), qorv::kMaxChannels, kFrames);
  // Channel 0 wrote buffer 1 and channel 1 buffer 0, hence the swapped order on the right. Were
  // these equal, the input would not show the difference between the two paths and the check above
  // would prove little.
  EXPECT_FALSE(coretest::sameBits({got.buffers[0], got.buffers[1]}, {separate[1], separate[0]}));
}

// ---- The saved state ----

void expectBank(qorv::Instance& instance, const qorv::BankSnapshot& s) {
  EXPECT_EQ(instance.currentProgram(), s.current);
  for (std::int32_t i = 0; i < qorv::kNumPrograms; ++i) {
    const auto k = static_cast<std::size_t>(i);
    EXPECT_EQ(instance.storedGain(i), s.gains[k]) << "program " << i;
    EXPECT_STREQ(instance.programName(i), s.names[k].data()) << "program " << i;
  }
  // The engine must play the current program's Gain, not just have it stored.
  EXPECT_EQ(instance.engine().getGain(), s.gains[static_cast<std::size_t>(s.current)]);
}

TEST(Instance, WhileActiveALoadedStateWaitsForTheNextBlock) {
  const qorv::BankSnapshot before = coretest::bank(1, 0), loaded = coretest::bank(7, 5);
  qorv::Instance instance;
  ASSERT_TRUE(coretest::load(instance, before));
  ASSERT_TRUE(instance.prepare(128));
  instance.activate(true);

  coretest::VectorSource source(coretest::bytesOf(loaded));
  // Starts as true, so the check below passes only if loadState writes the flag.
  bool readFailed = true;
  ASSERT_TRUE(instance.loadState(source, &readFailed));
  EXPECT_FALSE(readFailed);
  // The main thread sees the loaded state at once ...
  EXPECT_EQ(coretest::saved(instance), coretest::bytesOf(loaded));
  EXPECT_EQ(instance.gain(), loaded.gains[7]);
  EXPECT_EQ(instance.currentProgram(), loaded.current);
  for (std::int32_t i = 0; i < qorv::kNumPrograms; ++i)
    EXPECT_EQ(instance.programGain(i), loaded.gains[static_cast<std::size_t>(i)]);
  // ... while the audio thread's bank changes only when a block takes it.
  EXPECT_EQ(instance.storedGain(7), before.gains[7]);
  EXPECT_EQ(instance.playingProgram(), before.current);

  constexpr std::size_t kFrames = 128;
  const Channels input = coretest::material(kFrames, 5);
  Channels got(input.size(), std::vector<float>(kFrames)), expected = got;
  Pointers g(input, got), e(input, expected);
  qorv::BlockRunner runner(instance, g.inputs.data(), g.outputs.data(), kFrames);
  // No samples have been processed yet: constructing the runner is what takes the waiting state,
  // so the block's very first frame already has the new Gain.
  EXPECT_EQ(runner.currentDb(), qorv::gainDbOf(loaded.gains[7]));
  EXPECT_FALSE(runner.finish());
  expectBank(instance, loaded);
  qorv::Processor byHand;
  byHand.setGain(loaded.gains[7]);
  byHand.process(e.inputs.data(), e.outputs.data(), qorv::kMaxChannels, kFrames);
  EXPECT_TRUE(coretest::sameBits(got, expected)) << "the whole block plays the loaded Gain";
  EXPECT_EQ(coretest::saved(instance), coretest::bytesOf(loaded));

  // Of two loads before a block, the later one is taken.
  ASSERT_TRUE(coretest::load(instance, before));
  ASSERT_TRUE(coretest::load(instance, loaded));
  // A block of no frames and null buffers is enough to take a waiting state.
  qorv::BlockRunner(instance, nullptr, nullptr, 0).finish();
  expectBank(instance, loaded);

  // With no block to come, deactivation takes it.
  ASSERT_TRUE(coretest::load(instance, before));
  instance.deactivate();
  expectBank(instance, before);
}

// A state loaded during a block waits for the next one; a program point in
// this block compares with the program that plays, not the waiting one.
TEST(Instance, AProgramPointDuringABlockIgnoresTheStateThatWaits) {
  const qorv::BankSnapshot before = coretest::bank(1, 0), loaded = coretest::bank(7, 5);
  qorv::Instance instance;
  ASSERT_TRUE(coretest::load(instance, before));
  instance.activate(true);
  qorv::BlockRunner runner(instance, nullptr, nullptr, 0);
  ASSERT_TRUE(coretest::load(instance, loaded));
  // Program 1 plays and the waiting bank's current program is 7. Compared with the waiting bank, a
  // point to 7 would look like no change and be dropped; compared with the playing one, it
  // switches to the old bank's program 7.
  runner.program(0, loaded.current);
  EXPECT_TRUE(runner.finish());
  EXPECT_EQ(instance.playingProgram(), loaded.current);
  EXPECT_EQ(instance.engine().getGain(), before.gains[static_cast<std::size_t>(loaded.current)]);
  qorv::BlockRunner(instance, nullptr, nullptr, 0).finish();
  expectBank(instance, loaded);
}

TEST(Instance, WhileInactiveALoadAppliesAtOnce) {
  const qorv::BankSnapshot loaded = coretest::bank(9, 2);
  qorv::Instance instance;
  // Moves the instance off its initial Gain first, so the load has something to replace.
  instance.applyGainDb(20);
  ASSERT_TRUE(coretest::load(instance, loaded));
  expectBank(instance, loaded);
  EXPECT_EQ(coretest::saved(instance), coretest::bytesOf(loaded));
}

TEST(Instance, AStreamThatIsNotExactlyOneStateChangesNothing) {
  const qorv::BankSnapshot kept = coretest::bank(4, 1), other = coretest::bank(11, 8);
  const std::vector<std::uint8_t> good = coretest::bytesOf(other);
  std::vector<std::uint8_t> longer = good, damaged = good, foreign = good;
  longer.push_back(0);
  damaged[40] ^= 0x10;
  foreign[0] ^= 0xff;
  // Changed before encoding, so the bytes are well formed and the Gain of 1.5 itself is what must
  // be refused, unlike the damaged copies above.
  qorv::BankSnapshot loud = other;
  loud.gains[2] = 1.5f;
  struct Stream {
    std::string name;
    coretest::VectorSource source;
    // The expected flag: true where the stream itself fails, false where it delivers bytes that do
    // not make up one state.
    bool readFailed;
  };
  // Reading uses a source up, so the list is built again for the inactive and the active pass.
  const auto cases = [&] {
    return std::vector<Stream>{
        {"fails at once", coretest::VectorSource(good, 3, 0), true},
        {"fails midway", coretest::VectorSource(good, 3, 50), true},
        {"fails at the last byte", coretest::VectorSource(good, 3, good.size() - 1), true},
        {"answers more than asked", coretest::VectorSource(good, 3, SIZE_MAX, true), true},
        {"empty", coretest::VectorSource({}), false},
        {"one byte short", coretest::VectorSource({good.begin(), good.end() - 1}), false},
        {"one byte long", coretest::VectorSource(longer), false},
        {"one byte long, read whole", coretest::VectorSource(longer, 4096), false},
        {"a flipped bit", coretest::VectorSource(damaged), false},
        {"another magic", coretest::VectorSource(foreign), false},
        {"a Gain out of range", coretest::VectorSource(coretest::bytesOf(loud)), false},
    };
  };
  for (const bool active : {false, true}) {
    for (Stream& c : cases()) {
      SCOPED_TRACE(c.name + (active ? ", active" : ", inactive"));
      qorv::Instance instance;
      ASSERT_TRUE(coretest::load(instance, kept));
      if (active) instance.activate(true);
      // Starts as the opposite of what is expected, so a flag left unwritten fails the check.
      bool readFailed = !c.readFailed;
      EXPECT_FALSE(instance.loadState(c.source, &readFailed));
      EXPECT_EQ(readFailed, c.readFailed);
      EXPECT_EQ(coretest::saved(instance), coretest::bytesOf(kept));
      // Were a refused state left waiting, this empty block would take it and expectBank would
      // show it.
      qorv::BlockRunner(instance, nullptr, nullptr, 0).finish();
      expectBank(instance, kept);
    }
  }
}

// ---- Independence ----

TEST(Instance, TwoInstancesShareNothing) {
  const qorv::BankSnapshot bankA = coretest::bank(2, 3), bankB = coretest::bank(6, 10);
  constexpr std::size_t kBlock = 200, kBlocks = 5, kFrames = kBlock * kBlocks;
  const Channels inputA = coretest::material(kFrames, 6), inputB = coretest::material(kFrames, 7);
  // Each alone, then both at once, one block of each in turn, with a Gain
  // point on the first only.
  const auto runBlock = [&](qorv::Instance& i, const Channels& in, Channels& out, std::size_t b,
                            bool point) {
    Pointers p(in, out, b * kBlock);
    qorv::BlockRunner runner(i, p.inputs.data(), p.outputs.data(), kBlock);
    // In the last block, b = 4, the point is at frame 148 with 20 dB, still inside the 200 frames.
    if (point) runner.gainDb(static_cast<std::uint32_t>(b * 37), static_cast<std::int32_t>(b * 5));
    runner.finish();
  };
  Channels aloneA(6, std::vector<float>(kFrames)), aloneB = aloneA, gotA = aloneA, gotB = aloneA;
  {
    qorv::Instance a, b;
    ASSERT_TRUE(coretest::load(a, bankA));
    ASSERT_TRUE(coretest::load(b, bankB));
    for (std::size_t k = 0; k < kBlocks; ++k) runBlock(a, inputA, aloneA, k, true);
    for (std::size_t k = 0; k < kBlocks; ++k) runBlock(b, inputB, aloneB, k, false);
  }
  qorv::Instance a, b;
  ASSERT_TRUE(coretest::load(a, bankA));
  ASSERT_TRUE(coretest::load(b, bankB));
  // Renames a program, then goes to program 9 and back. This leaves a's sound as it was when
  // alone, but would show in b's saved state or output if the two shared a bank.
  a.setProgramName(0, "Only in a");
  a.selectProgram(9);
  a.selectProgram(bankA.current);
  for (std::size_t k = 0; k < kBlocks; ++k) {
    runBlock(a, inputA, gotA, k, true);
    runBlock(b, inputB, gotB, k, false);
  }
  EXPECT_TRUE(coretest::sameBits(gotA, aloneA));
  EXPECT_TRUE(coretest::sameBits(gotB, aloneB));
  EXPECT_EQ(coretest::saved(b), coretest::bytesOf(bankB));
  EXPECT_STREQ(a.programName(0), "Only in a");
}

}  // namespace
