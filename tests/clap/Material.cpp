#include "Material.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "Processor.h"

namespace claphost {

Channels material(std::size_t frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  Channels x(6, std::vector<float>(frames));
  for (int c = 0; c < 6; ++c) {
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i);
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
            std::uint32_t frames) {
  if (frames == 0) return;
  float* ins[6];
  float* outs[6];
  for (std::size_t c = 0; c < 6; ++c) {
    ins[c] = const_cast<float*>(input[c].data()) + at;
    outs[c] = output[c].data() + at;
  }
  vst.process(ins, outs, static_cast<vst::int32>(frames));
}

}  // namespace

Channels vstReference(const Channels& input, const std::vector<Block>& blocks) {
  testhost::Host vst;
  Channels output(6, std::vector<float>(input[0].size()));
  std::int32_t db = 0;
  std::size_t at = 0;
  for (const Block& b : blocks) {
    std::uint32_t done = 0;
    for (const auto& [time, value] : b.events) {
      const auto next = static_cast<std::int32_t>(value);
      if (next == db) continue;
      const std::uint32_t split = std::max(done, std::min(time, b.frames));
      runVst(vst, input, output, at + done, split - done);
      done = split;
      db = next;
      vst.setParameter(2, qorv::gainOfDb(db));
    }
    runVst(vst, input, output, at + done, b.frames - done);
    at += b.frames;
  }
  return output;
}

Channels vstSplit(const Channels& input, std::uint32_t frames, std::uint32_t at) {
  testhost::Host vst;
  vst.setParameter(2, qorv::gainOfDb(12));
  Channels output(6, std::vector<float>(input[0].size()));
  for (std::size_t start = 0; start + frames <= input[0].size(); start += frames) {
    runVst(vst, input, output, start, at);
    runVst(vst, input, output, start + at, frames - at);
  }
  return output;
}

}  // namespace claphost
