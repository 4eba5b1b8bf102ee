// Qorv Lookahead's audio through the VST 3 module: silence for the latency,
// then bit for bit the core's Instance fed the whole input in one block with
// the same Gain, Ceiling and program points at the same frames, whatever the
// host's blocks; and the calls a host should not make.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BlockRunner.h"
#include "Description.h"
#include "Instance.h"
#include "Run.h"

using namespace vst3host;
namespace v = qorv::vst3;

namespace {

struct Point {
  v::ParamID id;
  std::int32_t offset;
  double value;
};

struct LkBlock {
  std::int32_t frames;
  std::vector<Point> points;  // per id in offset order
};

// The description's parameter index of a Lookahead ParamID, -1 for the
// program.
std::int32_t indexOf(v::ParamID id) {
  return id == kProgramId ? -1 : qorv::lookaheadDescription().indexOfVst2(id);
}

// The core in one block: every point at its frame in the whole stream, in
// the order of the host's blocks (a flush's before the next block's), and
// within a block a program before a parameter at one frame, as the plug-in
// orders a block.
Channels coreReference(const Channels& input, const std::vector<LkBlock>& blocks, double rate) {
  struct At {
    std::uint32_t frame;
    std::size_t block;
    Point point;
  };
  std::vector<At> points;
  std::uint32_t start = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const LkBlock& b = blocks[k];
    for (const Point& p : b.points)
      points.push_back(
          {start + static_cast<std::uint32_t>(std::clamp(p.offset, 0, b.frames)), k, p});
    start += static_cast<std::uint32_t>(b.frames);
  }
  std::stable_sort(points.begin(), points.end(), [](const At& a, const At& b) {
    if (a.frame != b.frame) return a.frame < b.frame;
    if (a.block != b.block) return a.block < b.block;
    return a.point.id == kProgramId && b.point.id != kProgramId;
  });
  const auto frames = static_cast<std::uint32_t>(input[0].size());
  qorv::Instance core(qorv::lookaheadDescription());
  EXPECT_TRUE(core.prepare(rate, frames));
  core.activate(true);
  Channels output(6, std::vector<float>(frames));
  const float* ins[6];
  float* outs[6];
  for (std::size_t c = 0; c < 6; ++c) {
    ins[c] = input[c].data();
    outs[c] = output[c].data();
  }
  qorv::BlockRunner runner(core, ins, outs, frames);
  for (const At& a : points) {
    if (a.point.id == kProgramId)
      runner.program(a.frame, static_cast<std::int32_t>(std::lround(a.point.value * 15.0)));
    else
      runner.parameter(a.frame, static_cast<std::uint32_t>(indexOf(a.point.id)), a.point.value);
  }
  runner.finish();
  return output;
}

// The blocks through the module on an audio thread of its own, each
// process answering kResultOk; inPlace hands the input buffers as outputs.
Channels runLookahead(Instance& p, const Channels& input, const std::vector<LkBlock>& blocks,
                      bool inPlace = false) {
  Channels output = inPlace ? input : Channels(6, std::vector<float>(input[0].size(), 7.0f));
  std::thread audio([&] {
    std::size_t at = 0;
    ParameterChanges changes;
    for (const LkBlock& b : blocks) {
      float* ins[6];
      float* outs[6];
      for (std::size_t c = 0; c < 6; ++c) {
        ins[c] = inPlace ? output[c].data() + at : const_cast<float*>(input[c].data()) + at;
        outs[c] = output[c].data() + at;
      }
      changes.clear();
      for (const Point& pt : b.points) changes.add(pt.id, pt.offset, pt.value);
      const bool audio = b.frames > 0;
      ASSERT_EQ(p.process(audio ? ins : nullptr, audio ? outs : nullptr, b.frames, &changes),
                v::kResultOk);
      at += static_cast<std::size_t>(b.frames);
    }
  });
  audio.join();
  return output;
}

// Blocks of the given sizes (repeated) up to frames, each with a few Gain,
// Ceiling and (rarely) program points at random offsets; a flush (0 frames)
// now and then when asked.
std::vector<LkBlock> lookaheadBlocks(std::size_t frames, const std::vector<std::int32_t>& sizes,
                                     unsigned seed, bool flushes = false) {
  std::mt19937 rng(seed);
  std::vector<LkBlock> blocks;
  std::size_t used = 0;
  for (std::size_t k = 0; used < frames; ++k) {
    const auto n = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(sizes[k % sizes.size()]), frames - used));
    LkBlock b{n, {}};
    const auto addPoints = [&](v::ParamID id, unsigned most, auto value) {
      std::vector<std::int32_t> offsets(rng() % (most + 1));
      for (auto& o : offsets) o = static_cast<std::int32_t>(rng() % static_cast<unsigned>(n));
      std::sort(offsets.begin(), offsets.end());
      for (std::int32_t o : offsets) b.points.push_back({id, o, value()});
    };
    addPoints(kLookaheadGainId, 2, [&] {
      return rng() % 2 ? static_cast<double>(rng() % 25) / 24.0
                       : static_cast<double>(rng() % 10001) / 10000.0;
    });
    addPoints(kCeilingId, 2, [&] { return static_cast<double>(rng() % 62) / 61.0; });
    if (rng() % 8 == 0)
      addPoints(kProgramId, 1, [&] { return static_cast<double>(rng() % 3) / 15.0; });
    blocks.push_back(std::move(b));
    used += static_cast<std::size_t>(n);
    if (flushes && rng() % 4 == 0)
      blocks.push_back({0, {{kLookaheadGainId, 0, static_cast<double>(rng() % 25) / 24.0}}});
  }
  return blocks;
}

// The first latency frames silent, the whole equal to the core's, and the
// rest not silence (so that the comparison shows something).
void expectDelayedCore(const Channels& got, const Channels& expected, std::uint32_t latency) {
  ASSERT_LT(latency, got[0].size());
  for (std::size_t c = 0; c < 6; ++c) {
    EXPECT_TRUE(std::all_of(got[c].begin(), got[c].begin() + latency,
                            [](float x) { return std::bit_cast<std::uint32_t>(x) == 0; }))
        << "channel " << c;
    EXPECT_TRUE(
        std::any_of(got[c].begin() + latency, got[c].end(), [](float x) { return x != 0.0f; }))
        << "channel " << c;
  }
  EXPECT_TRUE(sameBits(got, expected));
}

Channels cut(const Channels& input, std::size_t from, std::size_t to) {
  Channels part(6);
  for (std::size_t c = 0; c < 6; ++c)
    part[c].assign(input[c].begin() + static_cast<std::ptrdiff_t>(from),
                   input[c].begin() + static_cast<std::ptrdiff_t>(to));
  return part;
}

}  // namespace

TEST(Vst3LookaheadProcess, AnyBlockPatternGivesTheCoresWholeStreamDelayed) {
  const struct {
    std::vector<std::int32_t> sizes;
    unsigned seed;
  } runs[] = {{{1}, 1},   {{7}, 2},    {{64}, 3},
              {{511}, 4}, {{4096}, 5}, {{1, 7, 64, 333, 4096, 2, 1000, 511}, 6}};
  constexpr double kRate = 48000.0;
  for (const auto& run : runs) {
    SCOPED_TRACE("blocks of " + std::to_string(run.sizes[0]) + ", seed " +
                 std::to_string(run.seed));
    // Past the latency by a stretch longer than the engine's lookahead.
    const std::size_t frames = run.sizes.size() == 1 && run.sizes[0] == 1 ? 14000 : 30000;
    const Channels input = material(frames, run.seed);
    const std::vector<LkBlock> blocks = lookaheadBlocks(frames, run.sizes, run.seed);
    const Channels expected = coreReference(input, blocks, kRate);
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(inPlace ? "in place" : "apart");
      Instance p(module(), nullptr, kLookaheadCid);
      ASSERT_TRUE(p.activate(kRate, 4096));
      const std::uint32_t latency = p.processor->getLatencySamples();
      expectDelayedCore(runLookahead(p, input, blocks, inPlace), expected, latency);
      EXPECT_TRUE(p.handler.calls().empty());
    }
  }
}

TEST(Vst3LookaheadProcess, PointsActFromTheirFrameNotTheBlocksStart) {
  // One Gain point in the middle of a block: a plug-in that took it at the
  // block's start (or end) would differ from the core.
  constexpr std::size_t kFrames = 20000;
  const Channels input = material(kFrames, 9);
  std::vector<LkBlock> blocks;
  for (std::size_t at = 0; at < kFrames; at += 1000)
    blocks.push_back({1000, at == 5000 ? std::vector<Point>{{kLookaheadGainId, 437, 0.75}}
                                       : std::vector<Point>{}});
  std::vector<LkBlock> atStart = blocks;
  atStart[5].points[0].offset = 0;
  ASSERT_FALSE(
      sameBits(coreReference(input, blocks, 48000.0), coreReference(input, atStart, 48000.0)));
  Instance p(module(), nullptr, kLookaheadCid);
  ASSERT_TRUE(p.activate(48000.0, 1000));
  EXPECT_TRUE(sameBits(runLookahead(p, input, blocks), coreReference(input, blocks, 48000.0)));
}

TEST(Vst3LookaheadProcess, FlushesAndBlocksLargerThanAnnouncedKeepTheStream) {
  constexpr std::size_t kFrames = 30000;
  const Channels input = material(kFrames, 11);
  const struct {
    const char* what;
    std::int32_t announced;
    std::vector<std::int32_t> sizes;
    bool flushes;
  } cases[] = {
      {"flushes between blocks", 512, {512, 1, 300}, true},
      {"blocks larger than set up", 64, {4096, 7000, 1}, false},
      {"single frames and flushes", 1, {1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t frames = c.sizes == std::vector<std::int32_t>{1} ? 12000 : kFrames;
    const Channels in = cut(input, 0, frames);
    const std::vector<LkBlock> blocks = lookaheadBlocks(frames, c.sizes, 21, c.flushes);
    Instance p(module(), nullptr, kLookaheadCid);
    ASSERT_TRUE(p.activate(48000.0, c.announced));
    expectDelayedCore(runLookahead(p, in, blocks), coreReference(in, blocks, 48000.0),
                      p.processor->getLatencySamples());
  }
}

TEST(Vst3LookaheadProcess, ReactivationAndANewRateStartAFreshStream) {
  constexpr std::size_t kHalf = 48 * 512;
  const Channels input = material(2 * kHalf, 13);
  const Channels first = cut(input, 0, kHalf), second = cut(input, kHalf, 2 * kHalf);
  // Settings made in the first run stay: only the stream starts again.
  const std::vector<Point> settings{{kLookaheadGainId, 0, 15.0 / 24.0},
                                    {kCeilingId, 0, 40.0 / 61.0}};
  std::vector<LkBlock> firstBlocks(kHalf / 512, LkBlock{512, {}});
  firstBlocks.front().points = settings;
  const std::vector<LkBlock> secondBlocks(kHalf / 384, LkBlock{384, {}});
  std::vector<LkBlock> secondAsCore = secondBlocks;
  secondAsCore.front().points = settings;

  for (double second_rate : {48000.0, 96000.0}) {
    SCOPED_TRACE(second_rate);
    Instance p(module(), nullptr, kLookaheadCid);
    ASSERT_TRUE(p.activate(48000.0, 512));
    expectDelayedCore(runLookahead(p, first, firstBlocks),
                      coreReference(first, firstBlocks, 48000.0), p.processor->getLatencySamples());
    // Mid-stream: off and on again, at the same or a new rate.
    p.deactivate();
    ASSERT_TRUE(p.activate(second_rate, 512));
    const std::uint32_t latency = p.processor->getLatencySamples();
    qorv::Instance core(qorv::lookaheadDescription());
    ASSERT_TRUE(core.prepare(second_rate, 512));
    EXPECT_EQ(latency, core.latency());
    expectDelayedCore(runLookahead(p, second, secondBlocks),
                      coreReference(second, secondAsCore, second_rate), latency);
  }
}

TEST(Vst3LookaheadProcess, CallsAHostShouldNotMakeAreRefusedOrHarmless) {
  Instance p(module(), nullptr, kLookaheadCid);
  Buffers in(64), out(64);
  for (auto& c : out.samples) std::fill(c.begin(), c.end(), 7.0f);
  // Before activation: refused, the buffers untouched.
  EXPECT_NE(p.process(in.pointers.data(), out.pointers.data(), 64), v::kResultOk);
  EXPECT_EQ(out.samples[0][0], 7.0f);
  // 64-bit samples: refused at set-up and in process.
  v::ProcessSetup setup{v::kRealtime, v::kSample64, 512, 48000.0};
  EXPECT_NE(p.processor->setupProcessing(&setup), v::kResultOk);
  ASSERT_TRUE(p.activate(48000.0, 512));
  std::vector<double> wide(64, 0.5);
  double* wides[6] = {wide.data(), wide.data(), wide.data(), wide.data(), wide.data(), wide.data()};
  v::AudioBusBuffers bus{};
  bus.numChannels = 6;
  bus.channelBuffers64 = wides;
  v::ProcessData data{};
  data.symbolicSampleSize = v::kSample64;
  data.numSamples = 64;
  data.numInputs = data.numOutputs = 1;
  data.inputs = data.outputs = &bus;
  EXPECT_EQ(p.processor->process(&data), v::kInvalidArgument);
  EXPECT_EQ(wide[0], 0.5);
  // Set up while active: refused, the rate and latency kept.
  const std::uint32_t latency = p.processor->getLatencySamples();
  setup = {v::kRealtime, v::kSample32, 512, 192000.0};
  EXPECT_NE(p.processor->setupProcessing(&setup), v::kResultOk);
  EXPECT_EQ(p.processor->getLatencySamples(), latency);
  // Rates that are none.
  p.deactivate();
  for (double rate : {0.0, -48000.0, std::nan("")}) {
    setup = {v::kRealtime, v::kSample32, 512, rate};
    EXPECT_NE(p.processor->setupProcessing(&setup), v::kResultOk) << rate;
  }
  EXPECT_EQ(p.processor->getLatencySamples(), latency);
  // Zero frames with buffers, null buffers with frames, too few channels.
  ASSERT_TRUE(p.activate(48000.0, 512));
  EXPECT_EQ(p.process(in.pointers.data(), out.pointers.data(), 0), v::kResultOk);
  EXPECT_NE(p.process(nullptr, nullptr, 64), v::kResultOk);
  EXPECT_NE(p.process(in.pointers.data(), out.pointers.data(), 64, nullptr, 2), v::kResultOk);
  EXPECT_EQ(p.process(in.pointers.data(), out.pointers.data(), 64), v::kResultOk);
  EXPECT_NE(p.processor->process(nullptr), v::kResultOk);
}
