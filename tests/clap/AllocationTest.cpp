// process and flush ask for no memory: the test binary's allocation
// functions, which qorv.clap binds to, count every request.
#include <gtest/gtest.h>

#include "AllocationHooks.h"
#include "ClapHost.h"

using namespace claphost;

TEST(ClapAllocation, ProcessAndFlushAllocateNothing) {
  Module module;
  Host host(module);
  ASSERT_TRUE(host.activate());
  Buffers in(512), out(512);
  for (std::size_t c = 0; c < 6; ++c)
    for (std::size_t i = 0; i < 512; ++i) in.samples[c][i] = (i / 9) % 2 ? 0.4f : -0.3f;
  qorv::clap::AudioBuffer ib = in.buffer(), ob = out.buffer();
  EventList events;
  for (std::uint32_t t = 0; t < 512; t += 50) events.addGain(t, static_cast<double>(t % 25));
  OutputList pushed;
  pushed.pushed.reserve(64);
  const qorv::clap::Plugin* p = host.plugin();
  ASSERT_TRUE(p->startProcessing(p));
  allocation::arm();
  for (int block = 0; block < 100; ++block) {
    host.process(&ib, &ob, 512, &events, &pushed);
    host.params().flush(p, events.list(), pushed.list());
  }
  allocation::disarm();
  EXPECT_EQ(allocation::count(), 0);
}
