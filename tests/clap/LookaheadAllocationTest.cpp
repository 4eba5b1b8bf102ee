// Qorv Lookahead's process and flush ask for no memory either, with Gain
// and Ceiling events, blocks longer than announced and buffers shared in
// place.
#include <gtest/gtest.h>

#include "AllocationHooks.h"
#include "ClapHost.h"

using namespace claphost;

TEST(ClapAllocation, TheLookaheadProcessesAndFlushesWithoutAllocating) {
  Module module;
  Host host(module, true, "com.tellvane.qorv.lookahead");
  ASSERT_TRUE(host.activate(48000, 1, 512));
  Buffers in(4096), out(4096);
  for (std::size_t c = 0; c < 6; ++c)
    for (std::size_t i = 0; i < 4096; ++i) in.samples[c][i] = (i / 9) % 2 ? 0.4f : -0.3f;
  qorv::clap::AudioBuffer ib = in.buffer(), ob = out.buffer();
  EventList events;
  for (std::uint32_t t = 0; t < 512; t += 50) {
    events.addParam(t, 0, static_cast<double>(t % 25));
    events.addParam(t + 7, 1, static_cast<double>(t % 62));
  }
  OutputList pushed;
  pushed.pushed.reserve(64);
  const qorv::clap::Plugin* p = host.plugin();
  ASSERT_TRUE(p->startProcessing(p));
  allocation::arm();
  for (int block = 0; block < 100; ++block) {
    host.process(&ib, &ob, block % 10 == 9 ? 4096 : 512, &events, &pushed);
    host.process(&ib, &ib, 511, &events, &pushed);  // in place
    host.params().flush(p, events.list(), pushed.list());
  }
  p->reset(p);
  host.process(&ib, &ob, 1, &events, &pushed);
  allocation::disarm();
  EXPECT_EQ(allocation::count(), 0);
}
