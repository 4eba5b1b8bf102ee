// LV2's run beside VST 2.4's processReplacing, each reached the way its host
// reaches it (the LV2 descriptor, the AEffect record), over the same
// programme material in the same blocks. Each iteration times a batch of
// blocks through one, then the same blocks through the other; the counters
// report the medians (ns per channel-sample) and of the ratio LV2 / VST.
#include <benchmark/benchmark.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "SurroundPlugin.h"

extern "C" const LV2_Descriptor* lv2_descriptor(std::uint32_t index);

namespace {

constexpr int kChannels = 6;
constexpr double kPi = 3.14159265358979323846;

vst::intptr vstHost(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Enveloped tones, peaks near -6 dBFS: what the maximizer mostly sees.
std::vector<float> programme(std::size_t n, int ch) {
  std::vector<float> x(n);
  const double c = double(ch);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i);
    const double e = 0.6 + 0.4 * std::sin(2.0 * kPi * t / (9000.0 + 700.0 * c));
    x[i] = static_cast<float>(0.3 * e * std::sin(2.0 * kPi * t * (110.0 + 13.0 * c) / 48000.0) +
                              0.15 * std::sin(2.0 * kPi * t * (440.0 + 29.0 * c) / 48000.0));
  }
  return x;
}

double median(std::vector<double>& v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void Lv2BesideVst(benchmark::State& state) {
  const auto blockSize = static_cast<std::size_t>(state.range(0));
  const std::size_t length = 65536, blocks = length / blockSize;
  std::array<std::vector<float>, kChannels> material, outputBuffers;
  for (int ch = 0; ch < kChannels; ++ch) {
    material[ch] = programme(length, ch);
    outputBuffers[ch].assign(blockSize, 0.0f);
  }

  auto vstEffect = std::make_unique<qorv::SurroundPlugin>(vstHost);
  vst::AEffect* fx = vstEffect->getAeffect();
  fx->setParameter(fx, qorv::kGainParam, 0.5f);

  const LV2_Descriptor* descriptor = lv2_descriptor(0);
  LV2_Handle lv2 = descriptor->instantiate(descriptor, 48000.0, "", nullptr);
  float gainDb = 12.0f;
  descriptor->connect_port(lv2, 2 * kChannels, &gainDb);
  // The outputs stay where they are, as a host's own buffers do; the inputs
  // move through the material, as the VST path's input pointers do.
  for (std::uint32_t ch = 0; ch < kChannels; ++ch)
    descriptor->connect_port(lv2, kChannels + ch, outputBuffers[ch].data());
  descriptor->activate(lv2);

  const std::size_t batch = std::max<std::size_t>(1, 2048 / blockSize);
  const double batchSamples = double(batch) * double(blockSize) * double(kChannels);
  std::size_t next = 0, iteration = 0;
  std::vector<double> lv2Ns, vstNs, ratios;
  lv2Ns.reserve(1 << 20);
  vstNs.reserve(1 << 20);
  ratios.reserve(1 << 20);
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    float* inputs[kChannels];
    float* outputs[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) outputs[ch] = outputBuffers[ch].data();
    const std::size_t first = next;
    auto runLv2 = [&] {
      for (std::size_t b = 0; b < batch; ++b) {
        const std::size_t at = ((first + b) % blocks) * blockSize;
        for (std::uint32_t ch = 0; ch < kChannels; ++ch)
          descriptor->connect_port(lv2, ch, material[ch].data() + at);
        descriptor->run(lv2, static_cast<std::uint32_t>(blockSize));
        benchmark::ClobberMemory();
      }
    };
    auto runVst = [&] {
      for (std::size_t b = 0; b < batch; ++b) {
        const std::size_t at = ((first + b) % blocks) * blockSize;
        for (int ch = 0; ch < kChannels; ++ch) inputs[ch] = material[ch].data() + at;
        fx->processReplacing(fx, inputs, outputs, static_cast<vst::int32>(blockSize));
        benchmark::ClobberMemory();
      }
    };
    // Whichever runs second finds the material in the caches: the order
    // alternates, so neither gains from it.
    const bool lv2First = (iteration++ % 2) == 0;
    const auto t0 = Clock::now();
    if (lv2First)
      runLv2();
    else
      runVst();
    const auto t1 = Clock::now();
    if (lv2First)
      runVst();
    else
      runLv2();
    const auto t2 = Clock::now();
    const double first_ = std::chrono::duration<double>(t1 - t0).count();
    const double second = std::chrono::duration<double>(t2 - t1).count();
    const double l = lv2First ? first_ : second;
    const double v = lv2First ? second : first_;
    next = (first + batch) % blocks;
    state.SetIterationTime(l);
    if (lv2Ns.size() < lv2Ns.capacity()) {
      lv2Ns.push_back(1e9 * l / batchSamples);
      vstNs.push_back(1e9 * v / batchSamples);
      ratios.push_back(l / v);
    }
  }
  descriptor->deactivate(lv2);
  descriptor->cleanup(lv2);
  state.counters["lv2_ns"] = median(lv2Ns);
  state.counters["vst_ns"] = median(vstNs);
  state.counters["ratio"] = median(ratios);
}

}  // namespace

BENCHMARK(Lv2BesideVst)->Arg(1)->Arg(64)->Arg(512)->Arg(4096)->UseManualTime();
