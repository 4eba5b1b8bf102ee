// The streaming channel beside the block engine on the same programme in
// the same run: six channels of 512-frame blocks at 12 dB, through
// StreamChannel::process and through processChannel with its carried state.
// Counters: stream_ns and block_ns per channel-sample, and their ratio.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "Levels.h"
#include "Maximizer.h"
#include "SideBySide.h"
#include "Stream.h"

namespace {

void StreamProgram(benchmark::State& state) {
  const float gain = qorv::engine::dbToLinear(12.0f);
  std::array<qorv::engine::StreamChannel, bench::kChannels> streams;
  for (auto& s : streams) s.prepare(qorv::engine::streamLookahead(48000.0));
  std::array<float, bench::kChannels> lastSegmentGain, lastOutputSample;
  lastSegmentGain.fill(1.0f);
  lastOutputSample.fill(0.0f);
  auto stream = [&](float* const* in, float* const* out, std::uint32_t frames) {
    for (std::size_t ch = 0; ch < streams.size(); ++ch)
      streams[ch].process(in[ch], out[ch], static_cast<std::int32_t>(frames), gain);
  };
  auto block = [&](float* const* in, float* const* out, std::uint32_t frames) {
    for (std::size_t ch = 0; ch < streams.size(); ++ch)
      qorv::engine::processChannel(in[ch], out[ch], static_cast<std::int32_t>(frames), gain,
                                   lastSegmentGain[ch], lastOutputSample[ch]);
  };
  bench::compare(state, stream, block, "stream_ns", "block_ns");
}

}  // namespace

BENCHMARK(StreamProgram)->Arg(512)->UseManualTime();
