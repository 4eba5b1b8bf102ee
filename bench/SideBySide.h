// What the format benchmarks share: programme material, the medians, and
// one harness that times the same blocks through two plug-in paths side by
// side, so that each path is measured against the other in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "AudioEffect.h"
#include "Program.h"

namespace bench {

// A VST 2.4 host that answers only its version.
inline qorv::vst2::intptr vstHost(qorv::vst2::AEffect*, qorv::vst2::int32 opcode, qorv::vst2::int32,
                                  qorv::vst2::intptr, void*, float) {
  return opcode == qorv::vst2::audioMasterVersion ? 2400 : 0;
}

inline double median(std::vector<double>& v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Times batches of blocks through a and b alternately (which goes first
// alternates too) and reports the medians: a_ns, b_ns per channel-sample and
// their ratio a / b.
template <class A, class B>
void compare(benchmark::State& state, A&& a, B&& b, const char* aName, const char* bName) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const auto material = programMaterial();
  std::array<std::vector<float>, kChannels> outA, outB;
  for (int ch = 0; ch < kChannels; ++ch) {
    outA[static_cast<std::size_t>(ch)].assign(frames, 0.0f);
    outB[static_cast<std::size_t>(ch)].assign(frames, 0.0f);
  }
  const std::size_t blocks = kLength / frames;
  const std::size_t batch = std::max<std::size_t>(4, 16384 / frames);
  const double batchSamples = double(batch) * double(frames) * kChannels;
  std::vector<double> aNs, bNs, ratios;
  aNs.reserve(1 << 20);
  bNs.reserve(1 << 20);
  ratios.reserve(1 << 20);
  std::size_t next = 0, round = 0;
  using Clock = std::chrono::steady_clock;
  const auto run = [&](auto& side, std::array<std::vector<float>, kChannels>& out) {
    float* inputs[kChannels];
    float* outputs[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) outputs[ch] = out[static_cast<std::size_t>(ch)].data();
    const auto t0 = Clock::now();
    for (std::size_t k = 0; k < batch; ++k) {
      const std::size_t at = ((next + k) % blocks) * frames;
      for (int ch = 0; ch < kChannels; ++ch)
        inputs[ch] = const_cast<float*>(material[static_cast<std::size_t>(ch)].data()) + at;
      side(inputs, outputs, static_cast<std::uint32_t>(frames));
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  for (auto _ : state) {
    double ta, tb;
    if (round++ % 2 == 0) {
      ta = run(a, outA);
      tb = run(b, outB);
    } else {
      tb = run(b, outB);
      ta = run(a, outA);
    }
    next = (next + batch) % blocks;
    state.SetIterationTime(ta);
    if (ratios.size() < ratios.capacity()) {
      aNs.push_back(1e9 * ta / batchSamples);
      bNs.push_back(1e9 * tb / batchSamples);
      ratios.push_back(ta / tb);
    }
  }
  state.counters[aName] = median(aNs);
  state.counters[bName] = median(bNs);
  state.counters["ratio"] = median(ratios);
}

}  // namespace bench
