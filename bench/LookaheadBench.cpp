// Qorv Lookahead's core instance beside Qorv's on the same programme in the
// same run (SideBySide.h): six channels of 512-frame blocks at Gain 12 dB,
// with the Ceiling Off (the stream alone; target ratio <= 1.25) and at
// -1.0 dBTP (the stream and the true-peak ceiling; target ratio <= 3).
// Counters: lookahead_ns and qorv_ns per channel-sample, and their ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "Description.h"
#include "Instance.h"
#include "Parameters.h"
#include "SideBySide.h"

namespace {

constexpr double kRate = 48000.0;
constexpr float kGain12 = 0.5f;  // 12 dB on Gain's normalised scale

void LookaheadBesideQorv(benchmark::State& state, std::int32_t ceilingSetting) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  qorv::Instance qorv(qorv::qorvDescription());
  qorv::Instance lookahead(qorv::lookaheadDescription());
  for (qorv::Instance* instance : {&qorv, &lookahead}) {
    if (!instance->prepare(kRate, frames)) {
      state.SkipWithError("prepare failed");
      return;
    }
    instance->setChannels(bench::kChannels);
    instance->setGain(kGain12);
    instance->activate(true);
  }
  lookahead.setCeiling(qorv::ceilingOfSetting(ceilingSetting));
  bench::compare(
      state,
      [&](float** in, float** out, std::uint32_t n) {
        lookahead.process(in, out, static_cast<std::int32_t>(n));
      },
      [&](float** in, float** out, std::uint32_t n) {
        qorv.process(in, out, static_cast<std::int32_t>(n));
      },
      "lookahead_ns", "qorv_ns");
}

// The same instance's blocks with an editor's reader beside them (taking
// every channel's meters as fast as it can, far more often than the 30 fps
// an editor does) and without one: the ratio is what the reader costs the
// audio thread. Ceiling at -1.0 dBTP.
void LookaheadMetersRead(benchmark::State& state) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  qorv::Instance read(qorv::lookaheadDescription());
  qorv::Instance alone(qorv::lookaheadDescription());
  for (qorv::Instance* instance : {&read, &alone}) {
    if (!instance->prepare(kRate, frames)) {
      state.SkipWithError("prepare failed");
      return;
    }
    instance->setChannels(bench::kChannels);
    instance->setGain(kGain12);
    instance->setCeiling(qorv::ceilingOfSetting(50));
    instance->activate(true);
  }
  std::atomic<bool> done{false};
  std::thread reader([&] {
    float sink = 0.0f;
    while (!done.load(std::memory_order_relaxed))
      for (std::int32_t ch = 0; ch < bench::kChannels; ++ch) sink += read.takeMeter(ch).truePeak;
    benchmark::DoNotOptimize(sink);
  });
  bench::compare(
      state,
      [&](float** in, float** out, std::uint32_t n) {
        read.process(in, out, static_cast<std::int32_t>(n));
      },
      [&](float** in, float** out, std::uint32_t n) {
        alone.process(in, out, static_cast<std::int32_t>(n));
      },
      "read_ns", "alone_ns");
  done.store(true);
  reader.join();
}

void LookaheadCeilingOff(benchmark::State& s) { LookaheadBesideQorv(s, qorv::kCeilingOff); }
// Setting 50 is -1.0 dBTP.
void LookaheadCeilingMinus1(benchmark::State& s) { LookaheadBesideQorv(s, 50); }

}  // namespace

BENCHMARK(LookaheadCeilingOff)->Arg(512)->UseManualTime();
BENCHMARK(LookaheadCeilingMinus1)->Arg(512)->UseManualTime();
BENCHMARK(LookaheadMetersRead)->Arg(512)->UseManualTime();
