// qorv-render's true-peak meter against the plug-in render it measures:
// Qorv on six channels of programme material, alone (the baseline) and with
// a TruePeak per channel reading its output, side by side in the same run.
// ratio - 1 is what the meter costs per sample, in plug-in renders.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "AudioEffect.h"
#include "SideBySide.h"
#include "SurroundPlugin.h"
#include "render/TruePeak.h"

namespace {

void TruePeakBesideRender(benchmark::State& state) {
  auto metered = std::make_unique<qorv::vst2::SurroundPlugin>(bench::vstHost);
  auto plain = std::make_unique<qorv::vst2::SurroundPlugin>(bench::vstHost);
  // 12 dB: the limited output is where the meter has the most to look at.
  for (auto* e : {metered.get(), plain.get()}) e->setParameter(qorv::vst2::kGainParam, 0.5f);
  std::array<qorv::render::TruePeak, bench::kChannels> meters;
  bench::compare(
      state,
      [&](float** in, float** out, std::uint32_t frames) {
        metered->processReplacing(in, out, static_cast<qorv::vst2::int32>(frames));
        for (int ch = 0; ch < bench::kChannels; ++ch)
          meters[static_cast<std::size_t>(ch)].add(out[ch], frames);
      },
      [&](float** in, float** out, std::uint32_t frames) {
        plain->processReplacing(in, out, static_cast<qorv::vst2::int32>(frames));
      },
      "render_and_meter_ns", "render_ns");
  benchmark::DoNotOptimize(meters[0].peak());
}

}  // namespace

BENCHMARK(TruePeakBesideRender)->Arg(8192)->UseManualTime();
