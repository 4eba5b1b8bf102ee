// Audio through the VST 3 module, bit for bit against qorv.so fed the
// equivalent blocks: Gain points split a block exactly where the
// whole-decibel value changes, and nowhere else.
#include <gtest/gtest.h>

#include "Run.h"
#include "TestHost.h"

using namespace vst3host;
namespace v = qorv::vst3;

TEST(Vst3Process, BlocksOfSeveralSizesWithGainPointsMatchTheVstPlugin) {
  constexpr std::size_t kFrames = 60000;
  const Channels input = material(kFrames, 3);
  const struct {
    std::vector<std::int32_t> sizes;
    unsigned seed;
  } runs[] = {
      {{1}, 4},       {{64}, 1}, {{511}, 5}, {{8192}, 6}, {{1, 7, 64, 333, 4096, 2, 1000, 511}, 2},
      {{8192, 31}, 3}};
  for (const auto& run : runs) {
    // Single-sample blocks: a shorter stretch keeps the run short.
    const std::size_t frames = run.sizes == std::vector<std::int32_t>{1} ? 3000 : kFrames;
    const Channels in(input.begin(), input.end());
    Channels cut = in;
    for (auto& c : cut) c.resize(frames);
    const std::vector<Block> blocks = randomBlocks(frames, run.sizes, run.seed);
    const Channels expected = vstReference(cut, blocks);
    for (bool inPlace : {false, true}) {
      Instance p(module());
      ASSERT_TRUE(p.activate(48000.0, 8192));
      const Channels got = runVst3(p, cut, blocks, inPlace);
      EXPECT_TRUE(sameBits(got, expected)) << "seed " << run.seed << (inPlace ? " in place" : "");
      EXPECT_TRUE(p.handler.calls().empty());
    }
  }
}

TEST(Vst3Process, PointsThatKeepTheWholeDecibelValueSplitNothing) {
  constexpr std::int32_t kBlock = 1024;
  const Channels input = material(kBlock * 8, 5);
  // 12.4 and 12.9 dB in normalized terms, and 12 dB again.
  std::vector<Block> blocks{{kBlock, {{0, 12.0 / 24.0}}}};
  for (int b = 1; b < 8; ++b)
    blocks.push_back({kBlock, {{100, 0.5}, {401, 12.4 / 24.0}, {700, 0.5}, {900, 12.49 / 24.0}}});
  Instance p(module());
  ASSERT_TRUE(p.activate());
  const Channels got = runVst3(p, input, blocks);
  // The fixture shows a split: cutting each block at 401 changes the output.
  const Channels unsplit =
      vstReference(input, std::vector<Block>(8, Block{kBlock, {{0, 12.0 / 24.0}}}));
  EXPECT_FALSE(sameBits(vstSplit(input, kBlock, 401), unsplit));
  EXPECT_TRUE(sameBits(got, unsplit));
}

TEST(Vst3Process, OffsetsBeyondTheBlockOrOutOfOrderActWhereTheyCan) {
  constexpr std::int32_t kBlock = 512;
  const Channels input = material(kBlock * 4, 7);
  const struct {
    const char* what;
    std::vector<std::pair<std::int32_t, double>> sent;
    // What the plug-in must act as: the same points where they take effect.
    std::vector<std::pair<std::int32_t, double>> meant;
  } cases[] = {
      {"beyond the block: at its end", {{100, 0.25}, {5000, 0.75}}, {{100, 0.25}, {512, 0.75}}},
      {"negative: at the start", {{-40, 0.5}}, {{0, 0.5}}},
      {"out of order: where the last split was",
       {{300, 0.25}, {100, 0.75}, {400, 1.0}},
       {{300, 0.25}, {300, 0.75}, {400, 1.0}}},
  };
  for (const auto& c : cases) {
    std::vector<Block> sent, meant;
    for (int b = 0; b < 4; ++b) {
      sent.push_back({kBlock, b == 1 ? c.sent : std::vector<std::pair<std::int32_t, double>>{}});
      meant.push_back({kBlock, b == 1 ? c.meant : std::vector<std::pair<std::int32_t, double>>{}});
    }
    Instance p(module());
    ASSERT_TRUE(p.activate());
    EXPECT_TRUE(sameBits(runVst3(p, input, sent), vstReference(input, meant))) << c.what;
  }
}

TEST(Vst3Process, AProgramChangeAppliesThatProgramsGainAtItsOffset) {
  constexpr std::int32_t kBlock = 1024;
  const Channels input = material(kBlock * 3, 9);
  Instance p(module());
  ASSERT_TRUE(p.activate());
  Channels output(6, std::vector<float>(input[0].size()));
  const auto run = [&](std::size_t at, ParameterChanges* changes) {
    float* ins[6];
    float* outs[6];
    for (std::size_t c = 0; c < 6; ++c) {
      ins[c] = const_cast<float*>(input[c].data()) + at;
      outs[c] = output[c].data() + at;
    }
    return p.process(ins, outs, kBlock, changes);
  };
  // Program 0 takes 6 dB; program 5 takes 18 dB (Gain sets the current program).
  ParameterChanges changes;
  changes.add(kGainId, 0, 6.0 / 24.0);
  changes.add(kProgramId, 10, 5.0 / 15.0);
  changes.add(kGainId, 10, 18.0 / 24.0);
  changes.add(kProgramId, 500, 0.0);
  ASSERT_EQ(run(0, &changes), v::kResultOk);
  // Back on program 5 in the next block; its 18 dB hold.
  changes.clear();
  changes.add(kProgramId, 300, 5.0 / 15.0);
  ASSERT_EQ(run(kBlock, &changes), v::kResultOk);
  ASSERT_EQ(run(2 * kBlock, nullptr), v::kResultOk);

  const double db6 = 6.0 / 24.0, db18 = 18.0 / 24.0;
  const Channels expected = vstReference(
      input, {{kBlock, {{0, db6}, {10, db18}, {500, db6}}}, {kBlock, {{300, db18}}}, {kBlock, {}}});
  EXPECT_TRUE(sameBits(output, expected));
  EXPECT_TRUE(p.handler.calls().empty());
}

TEST(Vst3Process, ASmallerLayoutProcessesOnlyItsChannels) {
  constexpr std::int32_t kBlock = 256;
  const Channels input = material(kBlock * 4, 11);
  Instance p(module());
  v::SpeakerArrangement st = v::arrangement::kStereo, st2 = v::arrangement::kStereo;
  ASSERT_EQ(p.processor->setBusArrangements(&st, 1, &st2, 1), v::kResultTrue);
  ASSERT_TRUE(p.activate());
  Channels output(6, std::vector<float>(input[0].size(), 3.0f));
  ParameterChanges changes;
  changes.add(kGainId, 0, 0.5);
  for (std::size_t at = 0; at < input[0].size(); at += kBlock) {
    float* ins[6];
    float* outs[6];
    for (std::size_t c = 0; c < 6; ++c) {
      ins[c] = const_cast<float*>(input[c].data()) + at;
      outs[c] = output[c].data() + at;
    }
    ASSERT_EQ(p.process(ins, outs, kBlock, at == 0 ? &changes : nullptr, 2), v::kResultOk);
  }
  const Channels expected =
      vstReference(input, {{kBlock, {{0, 0.5}}}, {kBlock, {}}, {kBlock, {}}, {kBlock, {}}});
  EXPECT_TRUE(sameBits(output, expected, 2));
  for (std::size_t c = 2; c < 6; ++c) EXPECT_EQ(output[c][0], 3.0f) << c;
}

TEST(Vst3Process, ActivationStartsANewStream) {
  constexpr std::int32_t kBlock = 2048;
  const Channels input = material(kBlock, 13);
  const Channels expected = vstReference(input, {{kBlock, {{0, 1.0}}}});
  Instance p(module());
  ASSERT_TRUE(p.activate());
  const std::vector<Block> blocks{{kBlock, {{0, 1.0}}}};
  const Channels first = runVst3(p, input, blocks);
  EXPECT_TRUE(sameBits(first, expected));
  // Again from the start after switching off and on: what a new instance gives.
  p.deactivate();
  ASSERT_TRUE(p.activate());
  EXPECT_TRUE(sameBits(runVst3(p, input, blocks), expected));
}

TEST(Vst3Process, CountsAHostsListsDoNotHoldEndTheLists) {
  // A queue that claims every point there could be but holds three, in a
  // list that claims every queue but holds one: process asks each for what
  // it holds and one more, and acts on the three points.
  struct ShortQueue final : vst3host::ParamValueQueue {
    ShortQueue() : ParamValueQueue(kGainId) {}
    v::int32 getPointCount() override { return INT32_MAX; }
    v::tresult getPoint(v::int32 index, v::int32& offset, v::ParamValue& value) override {
      ++asked;
      return ParamValueQueue::getPoint(index, offset, value);
    }
    int asked = 0;
  };
  struct ShortList final : vst3host::ParameterChanges {
    v::int32 getParameterCount() override { return INT32_MAX; }
    v::IParamValueQueue* getParameterData(v::int32 index) override {
      ++asked;
      return index == 0 ? &queue : nullptr;
    }
    ShortQueue queue;
    int asked = 0;
  };
  constexpr std::int32_t kBlock = 512;
  const Channels input = material(kBlock, 19);
  ShortList list;
  list.queue.points = {{10, 0.25}, {200, 0.5}, {300, 1.0}};
  Instance p(module());
  ASSERT_TRUE(p.activate());
  Channels output(6, std::vector<float>(kBlock));
  float* ins[6];
  float* outs[6];
  for (std::size_t c = 0; c < 6; ++c) {
    ins[c] = const_cast<float*>(input[c].data());
    outs[c] = output[c].data();
  }
  ASSERT_EQ(p.process(ins, outs, kBlock, &list), v::kResultOk);
  EXPECT_EQ(list.asked, 2);
  EXPECT_EQ(list.queue.asked, 4);
  EXPECT_TRUE(sameBits(output, vstReference(input, {{kBlock, list.queue.points}})));
}
