/*
 * Makes test signals and block lists, and renders them through a VST 2.4 instance to give the
 * audio that other output is compared with. vstReference walks the blocks in order, cuts them
 * where the decibel value changes and passes the pieces to runVst. vstSplit and randomBlocks build
 * lists in the form it takes, and sameBits compares two results.
 */
#include "Reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GainDb.h"
#include "Processor.h"
#include "TestHost.h"

namespace reference {

Channels material(std::size_t frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  Channels x(6, std::vector<float>(frames));
  for (int c = 0; c < 6; ++c) {
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i);
      // The level swings slowly between 0.05 and 0.65, at a different rate per channel. The sum
      // stays below 0.65 * 1.3 + 0.01 = 0.855, so the material does not reach full scale.
      const double level = 0.05 + 0.6 * (0.5 + 0.5 * std::sin(t / (700.0 + 90.0 * c)));
      const double v = level * std::sin(t * (0.031 + 0.007 * c)) +
                       0.3 * level * std::sin(t * (0.19 + 0.013 * c) + c) + 0.01 * noise(rng);
      x[static_cast<std::size_t>(c)][i] = static_cast<float>(v);
    }
  }
  return x;
}

namespace {

void runVst(testhost::Host& vst, const Channels& input, Channels& output, std::size_t at,
            std::int32_t frames) {
  // Cuts at offset 0, at the block's end or twice at one place give empty pieces, which are
  // skipped.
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
      // A point that leaves the whole-decibel value as it was makes neither a cut nor a
      // setParameter call.
      if (next == db) continue;
      // In a block of 64 frames, offset 100 cuts at 64; after a cut at 40, offset 10 cuts at 40
      // again. The audio up to the cut must run before setParameter, so that it keeps the old
      // gain.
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

Channels vstSplit(const Channels& input, std::int32_t frames, std::int32_t at) {
  std::vector<Block> blocks;
  // An incomplete last block is left out: 250 input frames with frames 100 and at 30 give blocks
  // of 30, 70, 30 and 70, and the last 50 output frames stay zero.
  for (std::size_t start = 0; start + static_cast<std::size_t>(frames) <= input[0].size();
       start += static_cast<std::size_t>(frames)) {
    blocks.push_back({at, {{0, qorv::gainOfDb(12)}}});
    blocks.push_back({frames - at, {}});
  }
  return vstReference(input, blocks);
}

std::vector<Block> randomBlocks(std::size_t frames, const std::vector<std::int32_t>& sizes,
                                unsigned seed,
                                const std::function<double(std::mt19937&, double)>& next) {
  std::mt19937 rng(seed);
  std::vector<Block> blocks;
  double value = 0.0;
  for (std::size_t at = 0, k = 0; at < frames; ++k) {
    // Sizes must be above zero, and the last block is shortened to fit: 100 frames with sizes 64
    // and 48 give 64 and 36.
    const auto n = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(sizes[k % sizes.size()]), frames - at));
    Block b{n, {}};
    const int count = static_cast<int>(rng() % 5);
    std::vector<std::int32_t> offsets;
    for (int e = 0; e < count; ++e) offsets.push_back(static_cast<std::int32_t>(rng() % n));
    // Sorting before the values are drawn lets next see the previous value in time order, across
    // block borders too.
    std::sort(offsets.begin(), offsets.end());
    for (std::int32_t t : offsets) {
      value = next(rng, value);
      b.gain.emplace_back(t, value);
    }
    blocks.push_back(std::move(b));
    at += static_cast<std::size_t>(n);
  }
  return blocks;
}

bool sameBits(const Channels& a, const Channels& b, std::size_t channels) {
  // Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match, unlike == on floats.
  for (std::size_t c = 0; c < channels; ++c)
    if (a[c].size() != b[c].size() ||
        std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0)
      return false;
  return true;
}

}  // namespace reference
