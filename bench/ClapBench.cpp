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

#include "SideBySide.h"
#include "SurroundPlugin.h"
#include "clap/Abi.h"
#include "clap/Plugin.h"

namespace {

using bench::compare;
using bench::kChannels;
using bench::vstHost;

const qorv::clap::Host* clapHost() {
  static const qorv::clap::Host host{
      qorv::clap::kVersion,
      nullptr,
      "qorv_bench",
      "",
      "",
      "1",
      [](const qorv::clap::Host*, const char*) -> const void* { return nullptr; },
      [](const qorv::clap::Host*) {},
      [](const qorv::clap::Host*) {},
      [](const qorv::clap::Host*) {}};
  return &host;
}

// Gain events, all at 12 dB, spread evenly over the block.
struct Events {
  std::vector<qorv::clap::EventParamValue> events;
  qorv::clap::InputEvents list{this, &size, &get};

  Events(std::size_t count, std::uint32_t frames) {
    for (std::size_t k = 0; k < count; ++k) {
      qorv::clap::EventParamValue e{};
      e.header = {sizeof e, static_cast<std::uint32_t>(k * frames / count),
                  qorv::clap::kCoreEventSpaceId, qorv::clap::kEventParamValue, 0};
      e.paramId = qorv::clap::kGainParamId;
      e.noteId = -1;
      e.portIndex = e.channel = e.key = -1;
      e.value = 12.0;
      events.push_back(e);
    }
  }
  static std::uint32_t size(const qorv::clap::InputEvents* self) {
    return static_cast<std::uint32_t>(static_cast<const Events*>(self->ctx)->events.size());
  }
  static const qorv::clap::EventHeader* get(const qorv::clap::InputEvents* self, std::uint32_t i) {
    return &static_cast<const Events*>(self->ctx)->events[i].header;
  }
};

bool refuse(const qorv::clap::OutputEvents*, const qorv::clap::EventHeader*) { return false; }
const qorv::clap::OutputEvents kNoOutput{nullptr, &refuse};

// An active, processing instance at 12 dB.
class ClapInstance {
 public:
  ClapInstance() : plugin(qorv::clap::createPlugin(clapHost())) {
    plugin->init(plugin);
    const auto* params = static_cast<const qorv::clap::PluginParams*>(
        plugin->getExtension(plugin, qorv::clap::kExtParams));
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
               const qorv::clap::InputEvents* events) {
    const qorv::clap::AudioBuffer in{inputs, nullptr, kChannels, 0, 0};
    qorv::clap::AudioBuffer out{outputs, nullptr, kChannels, 0, 0};
    qorv::clap::Process p{};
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
  const qorv::clap::Plugin* plugin;
};

// The CLAP plug-in's process (no events) over the VST plug-in's
// processReplacing, both at 12 dB.
void ClapPath(benchmark::State& state) {
  ClapInstance clapSide;
  auto vstSide = std::make_unique<qorv::vst2::SurroundPlugin>(vstHost);
  vstSide->setParameter(qorv::vst2::kGainParam, 0.5f);
  compare(
      state,
      [&](float** in, float** out, std::uint32_t n) { clapSide.process(in, out, n, nullptr); },
      [&](float** in, float** out, std::uint32_t n) {
        vstSide->processReplacing(in, out, static_cast<qorv::vst2::int32>(n));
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
