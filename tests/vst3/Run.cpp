#include "Run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

#include "GainDb.h"
#include "TestHost.h"

namespace vst3host {

Channels runVst3(Instance& instance, const Channels& input, const std::vector<Block>& blocks,
                 bool inPlace) {
  Channels output = inPlace ? input : Channels(6, std::vector<float>(input[0].size()));
  std::thread audio([&] {
    std::size_t at = 0;
    ParameterChanges changes;
    for (const Block& b : blocks) {
      float* ins[6];
      float* outs[6];
      for (std::size_t c = 0; c < 6; ++c) {
        ins[c] = inPlace ? output[c].data() + at : const_cast<float*>(input[c].data()) + at;
        outs[c] = output[c].data() + at;
      }
      changes.clear();
      for (const auto& [offset, value] : b.gain) changes.add(kGainId, offset, value);
      ASSERT_EQ(instance.process(ins, outs, b.frames, &changes), vst3::kResultOk);
      at += static_cast<std::size_t>(b.frames);
    }
  });
  audio.join();
  return output;
}

namespace {

void runVst(testhost::Host& vst, const Channels& input, Channels& output, std::size_t at,
            std::int32_t frames) {
  if (frames <= 0) return;
  float* ins[6];
  float* outs[6];
  for (std::size_t c = 0; c < 6; ++c) {
    ins[c] = const_cast<float*>(input[c].data()) + at;
    outs[c] = output[c].data() + at;
  }
  vst.process(ins, outs, frames);
}

}  // namespace

Channels vstReference(const Channels& input, const std::vector<Block>& blocks) {
  testhost::Host vst;
  Channels output(6, std::vector<float>(input[0].size()));
  std::int32_t db = 0;
  std::size_t at = 0;
  for (const Block& b : blocks) {
    std::int32_t done = 0;
    for (const auto& [offset, value] : b.gain) {
      const auto gain = static_cast<float>(value);
      const std::int32_t next = qorv::gainDbOf(gain);
      if (next == db) continue;
      const std::int32_t cut = std::max(done, std::min(offset, b.frames));
      runVst(vst, input, output, at + static_cast<std::size_t>(done), cut - done);
      done = cut;
      db = next;
      vst.setParameter(2, gain);
    }
    runVst(vst, input, output, at + static_cast<std::size_t>(done), b.frames - done);
    at += static_cast<std::size_t>(b.frames);
  }
  return output;
}

std::vector<Block> randomBlocks(std::size_t frames, const std::vector<std::int32_t>& sizes,
                                unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Block> blocks;
  double value = 0.0;
  for (std::size_t at = 0, k = 0; at < frames; ++k) {
    const auto n = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(sizes[k % sizes.size()]), frames - at));
    Block b{n, {}};
    const int count = static_cast<int>(rng() % 5);
    std::vector<std::int32_t> offsets;
    for (int e = 0; e < count; ++e) offsets.push_back(static_cast<std::int32_t>(rng() % n));
    std::sort(offsets.begin(), offsets.end());
    for (std::int32_t t : offsets) {
      switch (rng() % 3) {
        case 0:
          value = static_cast<double>(rng() % 25) / 24.0;
          break;
        case 1:
          value = static_cast<double>(rng() % 10001) / 10000.0;
          break;
        default:
          break;  // the same value again
      }
      b.gain.emplace_back(t, value);
    }
    blocks.push_back(std::move(b));
    at += static_cast<std::size_t>(n);
  }
  return blocks;
}

bool sameBits(const Channels& a, const Channels& b, std::size_t channels) {
  for (std::size_t c = 0; c < channels; ++c)
    if (a[c].size() != b[c].size() ||
        std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0)
      return false;
  return true;
}

}  // namespace vst3host
