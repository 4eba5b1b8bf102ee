// The VST 3 path beside the VST 2.4 path for the same blocks, and Gain
// points that keep the whole-decibel value beside none, each pair in the
// same run.
//
// Each iteration times a batch of blocks through one instance, then the same
// blocks through the other (the order alternates between iterations); the
// counters report the medians of the per-sample cost of each side and of
// their ratio.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "Factory.h"
#include "SideBySide.h"
#include "SurroundPlugin.h"
#include "vst3/Abi.h"
#include "vst3/Plugin.h"

namespace {

using bench::compare;
using bench::kChannels;
using bench::vstHost;

namespace v = ::qorv::vst3;

// Gain points, all at 12 dB, spread evenly over the block: a host's queue.
class GainQueue final : public v::IParamValueQueue {
 public:
  GainQueue(int count, std::uint32_t frames) {
    for (int k = 0; k < count; ++k)
      points.emplace_back(static_cast<v::int32>(static_cast<std::uint32_t>(k) * frames /
                                                static_cast<std::uint32_t>(count)),
                          0.5);
  }
  v::tresult queryInterface(const v::TUID, void** obj) override {
    *obj = nullptr;
    return v::kNoInterface;
  }
  v::uint32 addRef() override { return 1; }
  v::uint32 release() override { return 1; }
  v::ParamID getParameterId() override { return qorv::vst3::kGainParamId; }
  v::int32 getPointCount() override { return static_cast<v::int32>(points.size()); }
  v::tresult getPoint(v::int32 index, v::int32& offset, v::ParamValue& value) override {
    offset = points[static_cast<std::size_t>(index)].first;
    value = points[static_cast<std::size_t>(index)].second;
    return v::kResultOk;
  }
  v::tresult addPoint(v::int32, v::ParamValue, v::int32&) override { return v::kResultFalse; }

 private:
  std::vector<std::pair<v::int32, double>> points;
};

class Changes final : public v::IParameterChanges {
 public:
  explicit Changes(GainQueue* queue) : queue(queue) {}
  v::tresult queryInterface(const v::TUID, void** obj) override {
    *obj = nullptr;
    return v::kNoInterface;
  }
  v::uint32 addRef() override { return 1; }
  v::uint32 release() override { return 1; }
  v::int32 getParameterCount() override { return 1; }
  v::IParamValueQueue* getParameterData(v::int32 index) override {
    return index == 0 ? queue : nullptr;
  }
  v::IParamValueQueue* addParameterData(const v::ParamID&, v::int32&) override { return nullptr; }

 private:
  GainQueue* queue;
};

// An active, processing object made through the module's factory, at 12 dB.
class Vst3Instance {
 public:
  Vst3Instance() {
    v::IPluginFactory* factory = qorv::vst3::pluginFactory();
    void* obj = nullptr;
    factory->createInstance(qorv::vst3::kProcessorCid.data(), v::kIComponentIid.data(), &obj);
    factory->release();
    component = static_cast<v::IComponent*>(obj);
    component->initialize(nullptr);
    component->queryInterface(v::kIAudioProcessorIid.data(), &obj);
    processor = static_cast<v::IAudioProcessor*>(obj);
    v::ProcessSetup setup{v::kRealtime, v::kSample32, 8192, 48000.0};
    processor->setupProcessing(&setup);
    component->setActive(1);
    processor->setProcessing(1);
    GainQueue gain(1, 1);
    Changes changes(&gain);
    process(nullptr, nullptr, 0, &changes);
  }
  ~Vst3Instance() {
    processor->setProcessing(0);
    component->setActive(0);
    component->terminate();
    processor->release();
    component->release();
  }
  Vst3Instance(const Vst3Instance&) = delete;
  Vst3Instance& operator=(const Vst3Instance&) = delete;

  void process(float** inputs, float** outputs, std::uint32_t frames, Changes* changes) {
    v::AudioBusBuffers in{};
    in.numChannels = kChannels;
    in.channelBuffers32 = inputs;
    v::AudioBusBuffers out{};
    out.numChannels = kChannels;
    out.channelBuffers32 = outputs;
    v::ProcessData data{};
    data.symbolicSampleSize = v::kSample32;
    data.numSamples = static_cast<v::int32>(frames);
    data.numInputs = data.numOutputs = inputs != nullptr ? 1 : 0;
    data.inputs = inputs != nullptr ? &in : nullptr;
    data.outputs = inputs != nullptr ? &out : nullptr;
    data.inputParameterChanges = changes;
    processor->process(&data);
  }

 private:
  v::IComponent* component = nullptr;
  v::IAudioProcessor* processor = nullptr;
};

// The VST 3 object's process (no parameter changes) over the VST plug-in's
// processReplacing, both at 12 dB.
void Vst3Path(benchmark::State& state) {
  Vst3Instance vst3Side;
  auto vstSide = std::make_unique<qorv::vst2::SurroundPlugin>(vstHost);
  vstSide->setParameter(qorv::vst2::kGainParam, 0.5f);
  compare(
      state,
      [&](float** in, float** out, std::uint32_t n) { vst3Side.process(in, out, n, nullptr); },
      [&](float** in, float** out, std::uint32_t n) {
        vstSide->processReplacing(in, out, static_cast<qorv::vst2::int32>(n));
      },
      "vst3_ns", "vst_ns");
}

// Sixteen Gain points per block that keep 12 dB, over no changes at all.
void Vst3SteadyGainPoints(benchmark::State& state) {
  Vst3Instance withPoints, without;
  GainQueue queue(16, static_cast<std::uint32_t>(state.range(0)));
  Changes changes(&queue);
  compare(
      state,
      [&](float** in, float** out, std::uint32_t n) { withPoints.process(in, out, n, &changes); },
      [&](float** in, float** out, std::uint32_t n) { without.process(in, out, n, nullptr); },
      "points_ns", "none_ns");
}

}  // namespace

BENCHMARK(Vst3Path)->Arg(64)->Arg(512)->Arg(4096)->UseManualTime();
BENCHMARK(Vst3SteadyGainPoints)->Arg(64)->Arg(512)->Arg(4096)->UseManualTime();
