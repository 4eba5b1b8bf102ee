// LV2's run beside VST 2.4's processReplacing, each reached the way its host
// reaches it (the LV2 descriptor, the AEffect record), over the same
// programme material in the same blocks, timed side by side (SideBySide.h):
// lv2_ns, vst_ns per channel-sample and their ratio.
#include <benchmark/benchmark.h>
#include <lv2/core/lv2.h>

#include <cstdint>
#include <memory>

#include "SideBySide.h"
#include "SurroundPlugin.h"

extern "C" const LV2_Descriptor* lv2_descriptor(std::uint32_t index);

namespace {

using bench::kChannels;

void Lv2BesideVst(benchmark::State& state) {
  auto vstEffect = std::make_unique<qorv::vst2::SurroundPlugin>(bench::vstHost);
  qorv::vst2::AEffect* fx = vstEffect->getAeffect();
  fx->setParameter(fx, qorv::vst2::kGainParam, 0.5f);

  const LV2_Descriptor* descriptor = lv2_descriptor(0);
  LV2_Handle lv2 = descriptor->instantiate(descriptor, 48000.0, "", nullptr);
  float gainDb = 12.0f;
  descriptor->connect_port(lv2, 2 * kChannels, &gainDb);
  descriptor->activate(lv2);
  // The inputs move through the material, so they are connected before each
  // run, as a host connects its buffers; the outputs stay where they are, as
  // a host's own buffers do.
  float* connectedOutputs = nullptr;
  bench::compare(
      state,
      [&](float** in, float** out, std::uint32_t frames) {
        if (out[0] != connectedOutputs) {
          for (std::uint32_t ch = 0; ch < kChannels; ++ch)
            descriptor->connect_port(lv2, kChannels + ch, out[ch]);
          connectedOutputs = out[0];
        }
        for (std::uint32_t ch = 0; ch < kChannels; ++ch) descriptor->connect_port(lv2, ch, in[ch]);
        descriptor->run(lv2, frames);
      },
      [&](float** in, float** out, std::uint32_t frames) {
        fx->processReplacing(fx, in, out, static_cast<qorv::vst2::int32>(frames));
      },
      "lv2_ns", "vst_ns");
  descriptor->deactivate(lv2);
  descriptor->cleanup(lv2);
}

}  // namespace

BENCHMARK(Lv2BesideVst)->Arg(1)->Arg(64)->Arg(512)->Arg(4096)->UseManualTime();
