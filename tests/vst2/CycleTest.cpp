// Buffers that form a cycle, as a host hands them to processReplacing: the
// block size announced with effSetBlockSize sizes the room to read the
// inputs first.
#include <gtest/gtest.h>

#include "Routing.h"
#include "TestHost.h"

using namespace qorv::vst2;
using reference::Channels;
using reference::Routing;

namespace {

Channels runRouted(const Channels& pool, const Routing& r, std::uint32_t announced,
                   std::uint32_t block) {
  testhost::Host host;
  if (announced > 0) host.dispatch(effSetBlockSize, 0, static_cast<intptr>(announced));
  host.dispatch(effMainsChanged, 0, 1);
  host.setParameter(2, 12.0f / 24.0f);
  Channels out = pool;
  for (std::size_t at = 0; at + block <= out[0].size(); at += block) {
    float* ins[6];
    float* outs[6];
    for (std::size_t ch = 0; ch < 6; ++ch) {
      ins[ch] = out[static_cast<std::size_t>(r.inOf[ch])].data() + at;
      outs[ch] = out[static_cast<std::size_t>(r.outOf[ch])].data() + at;
    }
    host.process(ins, outs, static_cast<int32>(block));
  }
  return out;
}

TEST(Vst2Cycles, ActAsSeparateBuffersWithinTheAnnouncedBlockSize) {
  reference::expectCycles(runRouted,
                          {{"blocks as announced", 1024, 1024, true},
                           {"blocks shorter than announced", 1024, 256, true},
                           {"blocks longer than announced", 256, 1024, false},
                           {"no block size announced", 0, 1024, false}},
                          4096);
}

}  // namespace
