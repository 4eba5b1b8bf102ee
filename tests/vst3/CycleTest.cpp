// Buffers that form a cycle, as a host hands them to process: setupProcessing's
// largest block sizes the room to read the inputs first.
#include <gtest/gtest.h>

#include "Routing.h"
#include "Vst3Host.h"

using namespace vst3host;
using reference::Channels;
using reference::Routing;

namespace {

// Works in place on a copy of the pool: inOf and outOf pick the buffer each channel reads and
// writes, so one channel's output can be another's input. The announced size goes only to
// activate; block is what each process call gets.
Channels runRouted(const Channels& pool, const Routing& r, std::uint32_t announced,
                   std::uint32_t block) {
  Instance instance(module());
  EXPECT_TRUE(instance.activate(48000.0, static_cast<std::int32_t>(announced)));
  Channels out = pool;
  ParameterChanges changes;
  changes.add(kGainId, 0, 12.0 / 24.0);
  // Only whole blocks run; a remainder shorter than block would keep the pool's samples.
  for (std::size_t at = 0; at + block <= out[0].size(); at += block) {
    float* ins[6];
    float* outs[6];
    for (std::size_t ch = 0; ch < 6; ++ch) {
      ins[ch] = out[static_cast<std::size_t>(r.inOf[ch])].data() + at;
      outs[ch] = out[static_cast<std::size_t>(r.outOf[ch])].data() + at;
    }
    EXPECT_EQ(instance.process(ins, outs, static_cast<std::int32_t>(block), &changes),
              qorv::vst3::kResultOk);
    // The Gain point, 12 / 24 = 0.5, goes out with the first block alone; later blocks rely on the
    // instance keeping it.
    changes.clear();
  }
  return out;
}

TEST(Vst3Cycles, ActAsSeparateBuffersWithinTheAnnouncedBlockSize) {
  reference::expectCycles(runRouted,
                          {{"blocks as announced", 1024, 1024, true},
                           {"blocks shorter than announced", 1024, 256, true},
                           {"blocks longer than announced", 256, 1024, false}},
                          4096);
}

}  // namespace
