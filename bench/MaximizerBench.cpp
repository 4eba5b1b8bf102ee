// processReplacing on six channels, in ns per channel-sample, beside a plain
// gain-then-clamp loop over the same buffers in the same run.
//
// Each iteration times a batch of blocks through the plug-in, then the same
// blocks through the loop, so both see the same machine state; the counters
// report the medians over the iterations of both (ns per channel-sample) and
// of their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "SideBySide.h"
#include "SurroundPlugin.h"

namespace {

using bench::kChannels;
constexpr double kPi = 3.14159265358979323846;

enum class Material {
  Program,            // enveloped tones plus a little noise, peaks near -6 dBFS
  WhiteNoise,         // segments of about two samples
  LongSegments,       // one smooth half-wave per segmentLength samples: no region at any
                      // threshold, so a literal search runs all its iterations over the segment
  NoisyLongSegments,  // the same with a little noise: dips and rises at many thresholds
  NoCrossing,         // one sign throughout: every block is all head
};

std::vector<float> makeChannel(Material m, std::size_t n, int ch, std::size_t segmentLength) {
  std::mt19937 rng(static_cast<std::mt19937::result_type>(17 + ch));
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<float> x(n);
  const double c = double(ch);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i);
    double v = 0.0;
    switch (m) {
      case Material::Program: {
        const double e1 = 0.6 + 0.4 * std::sin(2.0 * kPi * t / (9000.0 + 700.0 * c));
        const double e2 = 0.5 + 0.5 * std::sin(2.0 * kPi * t / (5300.0 + 300.0 * c) + c);
        v = 0.28 * e1 * std::sin(2.0 * kPi * t * (110.0 + 13.0 * c) / 48000.0) +
            0.14 * e2 * std::sin(2.0 * kPi * t * (440.0 + 29.0 * c) / 48000.0 + 0.3) +
            0.06 * std::sin(2.0 * kPi * t * (1320.0 + 51.0 * c) / 48000.0 + 1.1) + 0.01 * u(rng);
        break;
      }
      case Material::WhiteNoise:
        v = 0.5 * u(rng);
        break;
      case Material::LongSegments:
        v = 0.5 * std::sin(kPi * (t + 0.5) / double(segmentLength));
        break;
      case Material::NoisyLongSegments:
        v = 0.5 * std::sin(kPi * (t + 0.5) / double(segmentLength)) + 0.004 * u(rng);
        break;
      case Material::NoCrossing:
        v = 0.3 + 0.15 * std::sin(2.0 * kPi * t / 700.0) + 0.02 * u(rng);
        break;
    }
    x[i] = static_cast<float>(v);
  }
  return x;
}

// What a host does around the plug-in in the cheapest possible way.
void gainThenClamp(float* const* inputs, float* const* outputs, int frames, float gain) {
  for (int ch = 0; ch < kChannels; ++ch) {
    const float* in = inputs[ch];
    float* out = outputs[ch];
    for (int i = 0; i < frames; ++i) out[i] = std::min(std::max(in[i] * gain, -1.0f), 1.0f);
  }
}

using bench::median;

// The plug-in at Gain 0.5 (12 dB).
std::unique_ptr<qorv::vst2::SurroundPlugin> makeEffect() {
  auto effect = std::make_unique<qorv::vst2::SurroundPlugin>(bench::vstHost);
  effect->setParameter(qorv::vst2::kGainParam, 0.5f);
  return effect;
}

void measure(benchmark::State& state, Material m, std::size_t segmentLength) {
  const int frames = static_cast<int>(state.range(0));
  const auto blockSize = static_cast<std::size_t>(frames);
  // The same material for every block size: long enough that its content
  // keeps changing (and no branch predictor learns it), short enough to stay
  // in the caches like a host's buffers.
  const std::size_t length = 65536;
  const std::size_t blocks = length / blockSize;
  std::array<std::vector<float>, kChannels> material, outputBuffers;
  for (int ch = 0; ch < kChannels; ++ch) {
    material[ch] = makeChannel(m, length, ch, segmentLength);
    outputBuffers[ch].assign(blockSize, 0.0f);
  }
  auto effect = makeEffect();
  const float gain = std::pow(10.0f, 0.6f);

  // A few thousand samples per batch: the two alternate finely, and the
  // medians over the batches shrug off the moments the machine is busy
  // elsewhere.
  const std::size_t batch = std::max<std::size_t>(1, 2048 / blockSize);
  const double batchSamples = double(batch) * double(blockSize) * double(kChannels);
  std::size_t next = 0;
  std::vector<double> engineNs, baselineNs, ratios;
  engineNs.reserve(1 << 20);
  baselineNs.reserve(1 << 20);
  ratios.reserve(1 << 20);
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    float* inputs[kChannels];
    float* outputs[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) outputs[ch] = outputBuffers[ch].data();
    const std::size_t first = next;
    const auto t0 = Clock::now();
    for (std::size_t b = 0; b < batch; ++b) {
      const std::size_t at = ((first + b) % blocks) * blockSize;
      for (int ch = 0; ch < kChannels; ++ch) inputs[ch] = material[ch].data() + at;
      effect->processReplacing(inputs, outputs, frames);
      benchmark::ClobberMemory();
    }
    const auto t1 = Clock::now();
    for (std::size_t b = 0; b < batch; ++b) {
      const std::size_t at = ((first + b) % blocks) * blockSize;
      for (int ch = 0; ch < kChannels; ++ch) inputs[ch] = material[ch].data() + at;
      gainThenClamp(inputs, outputs, frames, gain);
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    next = (first + batch) % blocks;
    const double e = std::chrono::duration<double>(t1 - t0).count();
    const double base = std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(e);
    if (engineNs.size() < engineNs.capacity()) {
      engineNs.push_back(1e9 * e / batchSamples);
      baselineNs.push_back(1e9 * base / batchSamples);
      ratios.push_back(e / base);
    }
  }
  state.counters["engine_ns"] = median(engineNs);
  state.counters["baseline_ns"] = median(baselineNs);
  state.counters["ratio"] = median(ratios);
  state.SetItemsProcessed(static_cast<std::int64_t>(double(state.iterations()) * batchSamples));
}

// Program material as blocks of 64 beside the same material as blocks of
// 4096, alternating within each iteration (two instances, each seeing the
// material continuously): the counter ratio is the median cost per sample
// of the small blocks over the large ones.
void SmallBlocks(benchmark::State& state) {
  constexpr std::size_t kSmall = 64, kLarge = 4096, kLength = 65536;
  std::array<std::vector<float>, kChannels> material, outputBuffers;
  for (int ch = 0; ch < kChannels; ++ch) {
    material[ch] = makeChannel(Material::Program, kLength, ch, 0);
    outputBuffers[ch].assign(kLarge, 0.0f);
  }
  auto small = makeEffect(), large = makeEffect();
  std::size_t at = 0;
  std::vector<double> ratios;
  ratios.reserve(1 << 20);
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    float* inputs[kChannels];
    float* outputs[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) outputs[ch] = outputBuffers[ch].data();
    const auto t0 = Clock::now();
    for (std::size_t b = 0; b < kLarge; b += kSmall) {
      for (int ch = 0; ch < kChannels; ++ch) inputs[ch] = material[ch].data() + at + b;
      small->processReplacing(inputs, outputs, static_cast<qorv::vst2::int32>(kSmall));
      benchmark::ClobberMemory();
    }
    const auto t1 = Clock::now();
    for (int ch = 0; ch < kChannels; ++ch) inputs[ch] = material[ch].data() + at;
    large->processReplacing(inputs, outputs, static_cast<qorv::vst2::int32>(kLarge));
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    at = (at + kLarge) % kLength;
    const double e = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(e);
    if (ratios.size() < ratios.capacity())
      ratios.push_back(e / std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["ratio"] = median(ratios);
}

void Program(benchmark::State& s) { measure(s, Material::Program, 0); }
void WhiteNoise(benchmark::State& s) { measure(s, Material::WhiteNoise, 0); }
void NoCrossing(benchmark::State& s) { measure(s, Material::NoCrossing, 0); }
// Block 4096 with one half-wave per segmentLength samples (the second
// argument): the cost per sample must not grow with it.
void LongSegments(benchmark::State& s) {
  measure(s, Material::LongSegments, static_cast<std::size_t>(s.range(1)));
}
void NoisyLongSegments(benchmark::State& s) {
  measure(s, Material::NoisyLongSegments, static_cast<std::size_t>(s.range(1)));
}

}  // namespace

BENCHMARK(Program)->Arg(64)->Arg(512)->Arg(4096)->UseManualTime();
BENCHMARK(SmallBlocks)->UseManualTime();
BENCHMARK(WhiteNoise)->Arg(64)->Arg(512)->Arg(4096)->UseManualTime();
BENCHMARK(NoCrossing)->Arg(64)->Arg(512)->Arg(4096)->UseManualTime();
BENCHMARK(LongSegments)
    ->Args({512, 64})
    ->Args({512, 512})
    ->Args({4096, 512})
    ->Args({4096, 2048})
    ->Args({4096, 8192})
    ->UseManualTime();
BENCHMARK(NoisyLongSegments)
    ->Args({512, 512})
    ->Args({4096, 2048})
    ->Args({4096, 8192})
    ->UseManualTime();

BENCHMARK_MAIN();
