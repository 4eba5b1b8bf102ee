// What the Qorv Lookahead host tests share: a session on the built
// qorv-lookahead.so through the test host, the host's blocks with parameter
// changes at their starts, and the core's Instance fed the same input in one
// block, the reference the plug-in's output is compared with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "BlockRunner.h"
#include "Description.h"
#include "Instance.h"
#include "Parameters.h"
#include "Processor.h"
#include "TestHost.h"

namespace lookahead {

using Channels = std::vector<std::vector<float>>;
namespace v = qorv::vst2;

constexpr v::int32 kGain = 0;
constexpr v::int32 kCeiling = 1;
constexpr std::size_t kChannels = 6;

inline std::uint32_t latencyAt(double rate) { return qorv::lookaheadDescription().latencyAt(rate); }

// Deterministic material: enveloped tones, steps and noise, loud enough
// that Gain and the ceiling both act, each channel its own.
inline Channels material(std::size_t frames, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
  Channels c(kChannels, std::vector<float>(frames));
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    const double step = 0.01 + 0.013 * static_cast<double>(ch);
    for (std::size_t i = 0; i < frames; ++i) {
      const double envelope = 0.3 + 0.6 * std::abs(std::sin(static_cast<double>(i) * 0.0011));
      c[ch][i] =
          static_cast<float>(envelope * std::sin(static_cast<double>(i) * step)) + noise(rng);
    }
  }
  return c;
}

inline Channels silence(std::size_t frames) {
  return Channels(kChannels, std::vector<float>(frames));
}

inline ::testing::AssertionResult sameBits(const Channels& a, const Channels& b) {
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    if (a[ch].size() != b[ch].size())
      return ::testing::AssertionFailure() << "channel " << ch << ": lengths differ";
    for (std::size_t i = 0; i < a[ch].size(); ++i)
      if (std::bit_cast<std::uint32_t>(a[ch][i]) != std::bit_cast<std::uint32_t>(b[ch][i]))
        return ::testing::AssertionFailure()
               << "channel " << ch << " frame " << i << ": " << a[ch][i] << " vs " << b[ch][i];
  }
  return ::testing::AssertionSuccess();
}

// Silence for the first frames of every channel, and sound after them.
inline ::testing::AssertionResult silentFor(const Channels& out, std::size_t frames) {
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    for (std::size_t i = 0; i < frames && i < out[ch].size(); ++i)
      if (std::bit_cast<std::uint32_t>(out[ch][i]) != 0)
        return ::testing::AssertionFailure() << "channel " << ch << " frame " << i << " not 0";
    if (std::none_of(out[ch].begin() + static_cast<std::ptrdiff_t>(frames), out[ch].end(),
                     [](float x) { return x != 0.0f; }))
      return ::testing::AssertionFailure() << "channel " << ch << " silent after the delay";
  }
  return ::testing::AssertionSuccess();
}

// A parameter change the host makes before the block that starts at frame.
struct Point {
  std::size_t frame;
  v::int32 index;
  float value;
};

inline float gainOf(std::int32_t db) { return qorv::gainOfDb(db); }
inline float ceilingOf(std::int32_t setting) { return qorv::ceilingOfSetting(setting); }

// Block lengths covering frames: the sizes repeated, the last one cut.
inline std::vector<v::int32> blocksOf(std::size_t frames, const std::vector<v::int32>& sizes) {
  std::vector<v::int32> blocks;
  std::size_t done = 0;
  for (std::size_t k = 0; done < frames; ++k) {
    const auto n =
        std::min<std::size_t>(static_cast<std::size_t>(sizes[k % sizes.size()]), frames - done);
    blocks.push_back(static_cast<v::int32>(n));
    done += n;
  }
  return blocks;
}

inline std::vector<v::int32> randomBlocks(std::size_t frames, unsigned seed, v::int32 largest) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<v::int32> size(1, largest);
  std::vector<v::int32> sizes;
  for (std::size_t done = 0; done < frames;) {
    sizes.push_back(size(rng));
    done += static_cast<std::size_t>(sizes.back());
  }
  return blocksOf(frames, sizes);
}

// Where each point lands: at the first block start at or after its frame
// (a change counts at the start of the block that carries it).
inline std::vector<Point> landed(const std::vector<Point>& points,
                                 const std::vector<v::int32>& blocks) {
  std::vector<Point> out;
  for (const Point& p : points) {
    std::size_t start = 0;
    for (v::int32 n : blocks) {
      if (start >= p.frame) break;
      start += static_cast<std::size_t>(n);
    }
    out.push_back({start, p.index, p.value});
  }
  return out;
}

// The host's side: the blocks in turn, each point set before the block it
// lands at. Outputs start filled with garbage, so that a frame left alone
// shows.
inline Channels runHost(testhost::Host& host, const Channels& in,
                        const std::vector<v::int32>& blocks, const std::vector<Point>& points) {
  const std::vector<Point> at = landed(points, blocks);
  Channels input = in;
  Channels out(kChannels, std::vector<float>(in[0].size(), 0.75f));
  std::size_t start = 0;
  std::size_t next = 0;
  for (v::int32 n : blocks) {
    for (; next < at.size() && at[next].frame <= start; ++next)
      host.setParameter(at[next].index, at[next].value);
    float* ins[kChannels];
    float* outs[kChannels];
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
      ins[ch] = input[ch].data() + start;
      outs[ch] = out[ch].data() + start;
    }
    host.process(ins, outs, n);
    start += static_cast<std::size_t>(n);
  }
  return out;
}

// The core fed the whole input in one block, with each point at the frame
// it lands at in the host's blocks.
inline Channels runCore(double rate, const Channels& in, const std::vector<Point>& points,
                        const std::vector<v::int32>& blocks) {
  qorv::Instance instance(qorv::lookaheadDescription());
  const auto frames = static_cast<std::uint32_t>(in[0].size());
  EXPECT_TRUE(instance.prepare(rate, frames));
  instance.activate(true);
  Channels out(kChannels, std::vector<float>(frames));
  const float* ins[kChannels];
  float* outs[kChannels];
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    ins[ch] = in[ch].data();
    outs[ch] = out[ch].data();
  }
  qorv::BlockRunner runner(instance, ins, outs, frames);
  for (const Point& p : landed(points, blocks))
    runner.parameter(static_cast<std::uint32_t>(p.frame), static_cast<std::uint32_t>(p.index),
                     static_cast<double>(p.value));
  runner.finish();
  return out;
}

// effOpen, the rate and block size, and effMainsChanged 1, as hosts start.
inline void start(testhost::Host& host, float rate, v::int32 blockSize) {
  host.dispatch(v::effOpen);
  host.dispatch(v::effSetSampleRate, 0, 0, nullptr, rate);
  host.dispatch(v::effSetBlockSize, 0, blockSize);
  host.dispatch(v::effMainsChanged, 0, 1);
}

}  // namespace lookahead
