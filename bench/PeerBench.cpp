// The peer limiters (Peers.h), each instantiated through lilv, beside Qorv's
// core instance on the same programme in the same run (SideBySide.h): six
// channels of 512-frame blocks, the peer as three stereo instances, Qorv at
// Gain 12 dB. Counters: peer_ns and qorv_ns per channel-sample, and their
// ratio. A peer that is not installed is skipped.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "Description.h"
#include "Instance.h"
#include "PeerHost.h"
#include "Peers.h"
#include "SideBySide.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kPairs = bench::kChannels / 2;

const bench::Lv2World& world() {
  static const bench::Lv2World w;
  return w;
}

void PeerBesideQorv(benchmark::State& state, std::size_t which) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  const bench::PeerSetup& setup = bench::peerSetups()[which];
  std::array<std::unique_ptr<bench::Peer>, kPairs> peers;
  for (auto& p : peers) {
    p = bench::Peer::load(world(), setup.uri, kRate, frames, setup.controls);
    if (p == nullptr || p->inputs() != 2 || p->outputs() != 2) {
      state.SkipWithError("peer not installed (scripts/deps.sh bench)");
      return;
    }
  }
  qorv::Instance qorv(qorv::qorvDescription());
  qorv.prepare(kRate, frames);
  qorv.setChannels(bench::kChannels);
  qorv.setGain(0.5f);
  qorv.activate(true);
  bench::compare(
      state,
      [&](float** in, float** out, std::uint32_t n) {
        for (int k = 0; k < kPairs; ++k)
          peers[static_cast<std::size_t>(k)]->run(in + 2 * k, out + 2 * k, n);
      },
      [&](float** in, float** out, std::uint32_t n) {
        qorv.process(in, out, static_cast<std::int32_t>(n));
      },
      "peer_ns", "qorv_ns");
}

}  // namespace

BENCHMARK_CAPTURE(PeerBesideQorv, x42_dpl, std::size_t{0})->Arg(512)->UseManualTime();
BENCHMARK_CAPTURE(PeerBesideQorv, lsp_limiter_x8, std::size_t{1})->Arg(512)->UseManualTime();
BENCHMARK_CAPTURE(PeerBesideQorv, lsp_limiter_x1, std::size_t{2})->Arg(512)->UseManualTime();
BENCHMARK_CAPTURE(PeerBesideQorv, lsp_limiter_x8_alr, std::size_t{3})->Arg(512)->UseManualTime();
