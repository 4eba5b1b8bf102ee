// The true-peak ceiling per channel-sample beside the maximizer's own
// processChannel in the same run, both over 512-frame blocks of programme
// material: the engine over the bare material at 12 dB, the ceiling (at
// -1 dBTP, and Off) over what the engine made of it, as the Lookahead
// plug-in runs them. The counter ratio is the median of ceiling / engine.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "Ceiling.h"
#include "Maximizer.h"
#include "SideBySide.h"

namespace {

using bench::kChannels;
using bench::kLength;

// Both sides write to the same out buffers and keep their per-channel state from block to block,
// so neither restarts cold in a batch.
void measure(benchmark::State& state, float ceiling) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const auto material = bench::programMaterial();
  // 12 dB as a linear factor: 10^(12/20) = 10^0.6, about 3.98.
  const float gain = std::pow(10.0f, 0.6f);
  std::array<std::vector<float>, kChannels> maximized, out;
  std::array<qorv::engine::CeilingChannel, kChannels> stages;
  std::array<float, kChannels> segmentGain, lastOutput;
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    // The ceiling's input is made here in one untimed pass over the whole material; g and last
    // serve this pass alone, while the timed engine starts from its own segmentGain and
    // lastOutput.
    maximized[ch].resize(kLength);
    float g = 1.0f, last = 0.0f;
    qorv::engine::processChannel(material[ch].data(), maximized[ch].data(),
                                 static_cast<std::int32_t>(kLength), gain, g, last);
    out[ch].assign(frames, 0.0f);
    stages[ch].prepare(48000.0);
    segmentGain[ch] = 1.0f;
    lastOutput[ch] = 0.0f;
  }
  const std::size_t blocks = kLength / frames;
  // At 512 frames this gives 32 blocks, 16384 frames per channel; blocks above 4096 frames still
  // get 4 per batch.
  const std::size_t batch = std::max<std::size_t>(4, 16384 / frames);
  const double batchSamples = double(batch) * double(frames) * kChannels;
  std::vector<double> stageNs, engineNs, ratios;
  // Reserved up front so that no push_back reallocates; the capacity check in the loop drops
  // results beyond this.
  stageNs.reserve(1 << 20);
  engineNs.reserve(1 << 20);
  ratios.reserve(1 << 20);
  std::size_t next = 0, round = 0;
  using Clock = std::chrono::steady_clock;
  const auto n = static_cast<std::int32_t>(frames);
  const auto runStage = [&] {
    const auto t0 = Clock::now();
    for (std::size_t k = 0; k < batch; ++k) {
      const std::size_t at = ((next + k) % blocks) * frames;
      for (std::size_t ch = 0; ch < kChannels; ++ch)
        stages[ch].process(maximized[ch].data() + at, out[ch].data(), n, ceiling);
      // Each block overwrites the last one's output, so the compiler must be made to treat every
      // store as observed.
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  const auto runEngine = [&] {
    const auto t0 = Clock::now();
    for (std::size_t k = 0; k < batch; ++k) {
      const std::size_t at = ((next + k) % blocks) * frames;
      for (std::size_t ch = 0; ch < kChannels; ++ch)
        qorv::engine::processChannel(material[ch].data() + at, out[ch].data(), n, gain,
                                     segmentGain[ch], lastOutput[ch]);
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  for (auto _ : state) {
    double ts, te;
    // Alternating which side goes first keeps cache warmth and clock drift from favouring one of
    // them.
    if (round++ % 2 == 0) {
      ts = runStage();
      te = runEngine();
    } else {
      te = runEngine();
      ts = runStage();
    }
    // Advanced only after both sides have run, so they time the same block positions.
    next = (next + batch) % blocks;
    state.SetIterationTime(ts);
    if (ratios.size() < ratios.capacity()) {
      stageNs.push_back(1e9 * ts / batchSamples);
      engineNs.push_back(1e9 * te / batchSamples);
      // Paired within the round, so the reported ratio is a median of ratios, not the quotient of
      // the two medians.
      ratios.push_back(ts / te);
    }
  }
  state.counters["ceiling_ns"] = bench::median(stageNs);
  state.counters["engine_ns"] = bench::median(engineNs);
  state.counters["ratio"] = bench::median(ratios);
}

// -1 dB as a linear peak: 10^(-1/20), about 0.891.
void CeilingOn(benchmark::State& s) { measure(s, std::pow(10.0f, -0.05f)); }
void CeilingOff(benchmark::State& s) { measure(s, 0.0f); }

}  // namespace

BENCHMARK(CeilingOn)->Arg(512)->UseManualTime();
BENCHMARK(CeilingOff)->Arg(512)->UseManualTime();
