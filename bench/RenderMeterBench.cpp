// qorv-render's meters against the plug-in render they measure.
//
// TruePeakBesideRender: Qorv on six channels of programme material, alone
// (the baseline) and with a TruePeak per channel reading its output, side by
// side in the same run; ratio - 1 is what the meter costs per sample, in
// plug-in renders.
//
// TenMinutesOfFivePointOne: ten minutes of 5.1 at 48 kHz rendered the way
// qorv-render's writing pass does (8192-frame blocks, interleaved, input and
// output each through a MeterPipeline), without the file's reading and
// writing: the plug-in alone, then with every meter, then with every meter
// and the plot's traces and envelopes. Process CPU time
// (the meters' threads included) and wall time of each, in seconds; the
// *_over_render counters are the extra CPU time over the plain render's,
// the *_wall_over_render ones the extra wall time.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "AudioEffect.h"
#include "SideBySide.h"
#include "SurroundPlugin.h"
#include "render/Layout.h"
#include "render/Meter.h"
#include "render/Options.h"
#include "render/Plot.h"
#include "render/Trace.h"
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

enum class Metering { None, Meters, MetersAndPlot };

struct Cost {
  double cpu = 0.0, wall = 0.0;
};

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

Cost renderTenMinutes(Metering metering) {
  namespace r = qorv::render;
  constexpr std::int64_t kFrames = 600 * 48000;
  constexpr std::size_t kBlock = 8192, kChannels = bench::kChannels;
  // The programme material over and over; the limiter's state keeps it from repeating exactly.
  static const auto material = bench::programMaterial();
  auto plugin = std::make_unique<qorv::vst2::SurroundPlugin>(bench::vstHost);
  plugin->setParameter(qorv::vst2::kGainParam, 0.5f);  // 12 dB
  const r::Layout layout = r::layoutFor(static_cast<int>(kChannels));
  r::Meter inMeter(layout, 48000), outMeter(layout, 48000);
  const r::Columns columns(r::kPlotColumns, kFrames);
  r::Envelope inEnv(kChannels, r::kPlotColumns, kFrames),
      outEnv(kChannels, r::kPlotColumns, kFrames);
  r::TruePeakTrace truePeak(kChannels, columns);
  r::LoudnessTrace inLoudness(columns), outLoudness(columns);
  const bool plot = metering == Metering::MetersAndPlot;
  if (plot) {
    // As qorv-render gathers them: on the meters' lanes.
    outMeter.traceTruePeak(&truePeak, std::pow(10.0, r::kDefaultTruePeakWarning / 20.0));
    inMeter.traceEnvelope(&inEnv);
    outMeter.traceEnvelope(&outEnv);
  }
  std::array<std::vector<float>, kChannels> in, out;
  float* inputs[kChannels];
  float* outputs[kChannels];
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    in[ch].resize(kBlock);
    out[ch].resize(kBlock);
    inputs[ch] = in[ch].data();
    outputs[ch] = out[ch].data();
  }
  std::vector<float> inInterleaved(kBlock * kChannels), outInterleaved(kBlock * kChannels);
  const double cpu0 = processCpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  {
    const bool metered = metering != Metering::None;
    r::MeterPipeline inMeters(metered ? &inMeter : nullptr, nullptr, kChannels);
    r::MeterPipeline outMeters(nullptr, metered ? &outMeter : nullptr, kChannels);
    for (std::int64_t at = 0; at < kFrames; at += static_cast<std::int64_t>(kBlock)) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, kFrames - at));
      // What reading a file does: interleaved frames, taken apart for the plug-in.
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from =
            static_cast<std::size_t>(at + static_cast<std::int64_t>(i)) % bench::kLength;
        for (std::size_t ch = 0; ch < kChannels; ++ch)
          inInterleaved[i * kChannels + ch] = material[ch][from];
      }
      for (std::size_t ch = 0; ch < kChannels; ++ch)
        for (std::size_t i = 0; i < n; ++i) in[ch][i] = inInterleaved[i * kChannels + ch];
      if (metered) inMeters.add(inInterleaved.data(), nullptr, n);
      plugin->processReplacing(inputs, outputs, static_cast<qorv::vst2::int32>(n));
      for (std::size_t ch = 0; ch < kChannels; ++ch)
        for (std::size_t i = 0; i < n; ++i) outInterleaved[i * kChannels + ch] = out[ch][i];
      if (metered) outMeters.add(nullptr, outInterleaved.data(), n);
      benchmark::DoNotOptimize(outInterleaved.data());
    }
    inMeters.finish();
    outMeters.finish();
  }
  if (metering != Metering::None) benchmark::DoNotOptimize(outMeter.levels().overallTruePeak);
  if (plot) {
    inMeter.traceLoudness(inLoudness);
    outMeter.traceLoudness(outLoudness);
  }
  return {processCpuSeconds() - cpu0,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count()};
}

void TenMinutesOfFivePointOne(benchmark::State& state) {
  Cost plain, meters, all;
  for (auto _ : state) {
    plain = renderTenMinutes(Metering::None);
    meters = renderTenMinutes(Metering::Meters);
    all = renderTenMinutes(Metering::MetersAndPlot);
    state.SetIterationTime(all.wall);
  }
  state.counters["render_cpu_s"] = plain.cpu;
  state.counters["render_wall_s"] = plain.wall;
  state.counters["meters_cpu_s"] = meters.cpu;
  state.counters["meters_wall_s"] = meters.wall;
  state.counters["meters_plot_cpu_s"] = all.cpu;
  state.counters["meters_plot_wall_s"] = all.wall;
  state.counters["meters_over_render"] = (meters.cpu - plain.cpu) / plain.cpu;
  state.counters["meters_plot_over_render"] = (all.cpu - plain.cpu) / plain.cpu;
  // What the user waits for: at most 0.5 is the aim (the meters run beside the render).
  state.counters["meters_wall_over_render"] = (meters.wall - plain.wall) / plain.wall;
  state.counters["meters_plot_wall_over_render"] = (all.wall - plain.wall) / plain.wall;
}

}  // namespace

BENCHMARK(TruePeakBesideRender)->Arg(8192)->UseManualTime();
BENCHMARK(TenMinutesOfFivePointOne)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
