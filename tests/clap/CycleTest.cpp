// Buffers that form a cycle, as a host hands them to process: activate's
// largest block sizes the room to read the inputs first.
#include <gtest/gtest.h>

#include "ClapHost.h"
#include "Routing.h"

using namespace claphost;
using reference::Channels;
using reference::Routing;

namespace {

// Built on first use and shared by all runs, so the entry's init runs once while each run makes
// its own Host.
Module& module() {
  static Module m;
  return m;
}

// Works in place on a copy of pool. announced goes to activate and block to process, so block may
// be the larger one.
Channels runRouted(const Channels& pool, const Routing& r, std::uint32_t announced,
                   std::uint32_t block) {
  Host host(module());
  host.flushGain(12.0);
  EXPECT_TRUE(host.activate(48000.0, 1, announced));
  Channels out = pool;
  // Only whole blocks run: 4096 frames make 4 of 1024 or 16 of 256, and a remainder would stay
  // unprocessed.
  for (std::size_t at = 0; at + block <= out[0].size(); at += block) {
    float* ins[6];
    float* outs[6];
    for (std::size_t ch = 0; ch < 6; ++ch) {
      // Inputs and outputs both point into out, so writing one channel can overwrite another's
      // unread input.
      ins[ch] = out[static_cast<std::size_t>(r.inOf[ch])].data() + at;
      outs[ch] = out[static_cast<std::size_t>(r.outOf[ch])].data() + at;
    }
    const qorv::clap::AudioBuffer in{ins, nullptr, 6, 0, 0};
    qorv::clap::AudioBuffer o{outs, nullptr, 6, 0, 0};
    EXPECT_EQ(host.process(&in, &o, block), qorv::clap::kProcessContinue);
  }
  return out;
}

TEST(ClapCycles, ActAsSeparateBuffersWithinTheAnnouncedBlockSize) {
  reference::expectCycles(runRouted,
                          {{"blocks as announced", 1024, 1024, true},
                           {"blocks shorter than announced", 1024, 256, true},
                           {"blocks longer than announced", 256, 1024, false}},
                          4096);
}

}  // namespace
