// The CLAP path beside the VST 2.4 path for the same blocks, and Gain events
// that keep the whole-decibel value beside none, each pair in the same run.
//
// Each iteration times a batch of blocks through one instance, then the same
// blocks through the other (the order alternates between iterations); the
// counters report the medians of the per-sample cost of each side and of
// their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "ClapAbi.h"
#include "ClapPlugin.h"
#include "SurroundPlugin.h"

namespace {

constexpr int kChannels = 6;
constexpr std::size_t kLength = 65536;

vst::intptr vstHost(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

const clap::Host* clapHost() {
  static const clap::Host host{
      clap::kVersion,
      nullptr,
      "qorv_bench",
      "",
      "",
      "1",
      [](const clap::Host*, const char*) -> const void* { return nullptr; },
      [](const clap::Host*) {},
      [](const clap::Host*) {},
      [](const clap::Host*) {}};
  return &host;
}

// Enveloped tones and a little noise, peaks near -6 dBFS.
std::array<std::vector<float>, kChannels> programMaterial() {
  std::array<std::vector<float>, kChannels> x;
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int ch = 0; ch < kChannels; ++ch) {
    const double c = ch;
    auto& v = x[static_cast<std::size_t>(ch)];
    v.resize(kLength);
    for (std::size_t i = 0; i < kLength; ++i) {
      const double t = static_cast<double>(i);
      const double e = 0.6 + 0.4 * std::sin(t / (1400.0 + 110.0 * c));
      v[i] = static_cast<float>(0.3 * e * std::sin(t * (0.0144 + 0.0017 * c)) +
                                0.15 * std::sin(t * (0.0576 + 0.0038 * c) + 0.3) + 0.01 * u(rng));
    }
  }
  return x;
}

double median(std::vector<double>& v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Gain events, all at 12 dB, spread evenly over the block.
struct Events {
  std::vector<clap::EventParamValue> events;
  clap::InputEvents list{this, &size, &get};

  Events(std::size_t count, std::uint32_t frames) {
    for (std::size_t k = 0; k < count; ++k) {
      clap::EventParamValue e{};
      e.header = {sizeof e, static_cast<std::uint32_t>(k * frames / count), clap::kCoreEventSpaceId,
                  clap::kEventParamValue, 0};
      e.paramId = qorv::clapfmt::kGainParamId;
      e.noteId = -1;
      e.portIndex = e.channel = e.key = -1;
      e.value = 12.0;
      events.push_back(e);
    }
  }
  static std::uint32_t size(const clap::InputEvents* self) {
    return static_cast<std::uint32_t>(static_cast<const Events*>(self->ctx)->events.size());
  }
  static const clap::EventHeader* get(const clap::InputEvents* self, std::uint32_t i) {
    return &static_cast<const Events*>(self->ctx)->events[i].header;
  }
};

bool refuse(const clap::OutputEvents*, const clap::EventHeader*) { return false; }
const clap::OutputEvents kNoOutput{nullptr, &refuse};

// An active, processing instance at 12 dB.
class ClapInstance {
 public:
  ClapInstance() : plugin(qorv::clapfmt::createPlugin(clapHost())) {
    plugin->init(plugin);
    const auto* params =
        static_cast<const clap::PluginParams*>(plugin->getExtension(plugin, clap::kExtParams));
    const Events gain(1, 1);
    params->flush(plugin, &gain.list, &kNoOutput);
    plugin->activate(plugin, 48000.0, 1, 8192);
    plugin->startProcessing(plugin);
  }
  ~ClapInstance() {
    plugin->stopProcessing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
  }
  ClapInstance(const ClapInstance&) = delete;
  ClapInstance& operator=(const ClapInstance&) = delete;

  void process(float** inputs, float** outputs, std::uint32_t frames,
               const clap::InputEvents* events) {
    const clap::AudioBuffer in{inputs, nullptr, kChannels, 0, 0};
    clap::AudioBuffer out{outputs, nullptr, kChannels, 0, 0};
    clap::Process p{};
    p.steadyTime = -1;
    p.framesCount = frames;
    p.audioInputs = &in;
    p.audioOutputs = &out;
    p.audioInputsCount = 1;
    p.audioOutputsCount = 1;
    p.inEvents = events;
    p.outEvents = &kNoOutput;
    plugin->process(plugin, &p);
  }

 private:
  const clap::Plugin* plugin;
};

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

// The CLAP plug-in's process (no events) over the VST plug-in's
// processReplacing, both at 12 dB.
void ClapPath(benchmark::State& state) {
  ClapInstance clapSide;
  auto vstSide = std::make_unique<qorv::SurroundPlugin>(vstHost);
  vstSide->setParameter(qorv::kGainParam, 0.5f);
  compare(
      state,
      [&](float** in, float** out, std::uint32_t n) { clapSide.process(in, out, n, nullptr); },
      [&](float** in, float** out, std::uint32_t n) {
        vstSide->processReplacing(in, out, static_cast<vst::int32>(n));
      },
      "clap_ns", "vst_ns");
}

// Sixteen Gain events per block that keep 12 dB, over none at all.
void ClapSteadyGainEvents(benchmark::State& state) {
  ClapInstance withEvents, without;
  const Events events(16, static_cast<std::uint32_t>(state.range(0)));
  compare(
      state,
      [&](float** in, float** out, std::uint32_t n) {
        withEvents.process(in, out, n, &events.list);
      },
      [&](float** in, float** out, std::uint32_t n) { without.process(in, out, n, nullptr); },
      "events_ns", "none_ns");
}

}  // namespace

BENCHMARK(ClapPath)->Arg(64)->Arg(512)->Arg(4096)->UseManualTime();
BENCHMARK(ClapSteadyGainEvents)->Arg(64)->Arg(512)->Arg(4096)->UseManualTime();
