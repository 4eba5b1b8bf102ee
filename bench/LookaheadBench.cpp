// Qorv Lookahead's core instance beside Qorv's on the same programme in the
// same run (SideBySide.h): six channels of 512-frame blocks at Gain 12 dB,
// with the Ceiling Off (the stream alone; target ratio <= 1.25) and at
// -1.0 dBTP (the stream and the true-peak ceiling; target ratio <= 3).
// Counters: lookahead_ns and qorv_ns per channel-sample, and their ratio.
// Beside them the same with meters wanted (an editor open) against none
// wanting them, and with an editor's reader taking them too.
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

qorv::Instance* preparedLookahead(benchmark::State& state, qorv::Instance& instance,
                                  std::int32_t ceilingSetting) {
  if (!instance.prepare(kRate, static_cast<std::uint32_t>(state.range(0)))) {
    state.SkipWithError("prepare failed");
    return nullptr;
  }
  instance.setChannels(bench::kChannels);
  instance.setGain(kGain12);
  instance.setCeiling(qorv::ceilingOfSetting(ceilingSetting));
  instance.activate(true);
  return &instance;
}

// The same blocks with meters wanted, as while an editor is open (nobody
// taking them), against none wanting them: the ratio is what measuring
// costs the audio thread.
void LookaheadMetersWanted(benchmark::State& state, std::int32_t ceilingSetting) {
  qorv::Instance wanted(qorv::lookaheadDescription());
  qorv::Instance none(qorv::lookaheadDescription());
  if (!preparedLookahead(state, wanted, ceilingSetting) ||
      !preparedLookahead(state, none, ceilingSetting))
    return;
  wanted.wantMeters(true);
  bench::compare(
      state,
      [&](float** in, float** out, std::uint32_t n) {
        wanted.process(in, out, static_cast<std::int32_t>(n));
      },
      [&](float** in, float** out, std::uint32_t n) {
        none.process(in, out, static_cast<std::int32_t>(n));
      },
      "wanted_ns", "none_ns");
}

// Meters wanted and an editor's reader beside the blocks (taking every
// channel's meters as fast as it can, far more often than the 30 fps an
// editor does) against none wanting them: the whole cost of an open
// editor to the audio thread.
void LookaheadMetersRead(benchmark::State& state, std::int32_t ceilingSetting) {
  qorv::Instance read(qorv::lookaheadDescription());
  qorv::Instance alone(qorv::lookaheadDescription());
  if (!preparedLookahead(state, read, ceilingSetting) ||
      !preparedLookahead(state, alone, ceilingSetting))
    return;
  read.wantMeters(true);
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
void LookaheadMetersWantedCeilingOff(benchmark::State& s) {
  LookaheadMetersWanted(s, qorv::kCeilingOff);
}
void LookaheadMetersWantedCeilingMinus1(benchmark::State& s) { LookaheadMetersWanted(s, 50); }
void LookaheadMetersReadCeilingOff(benchmark::State& s) {
  LookaheadMetersRead(s, qorv::kCeilingOff);
}
void LookaheadMetersReadCeilingMinus1(benchmark::State& s) { LookaheadMetersRead(s, 50); }

}  // namespace

BENCHMARK(LookaheadCeilingOff)->Arg(512)->UseManualTime();
BENCHMARK(LookaheadCeilingMinus1)->Arg(512)->UseManualTime();
BENCHMARK(LookaheadMetersWantedCeilingOff)->Arg(512)->UseManualTime();
BENCHMARK(LookaheadMetersWantedCeilingMinus1)->Arg(512)->UseManualTime();
BENCHMARK(LookaheadMetersReadCeilingOff)->Arg(512)->UseManualTime();
BENCHMARK(LookaheadMetersReadCeilingMinus1)->Arg(512)->UseManualTime();
