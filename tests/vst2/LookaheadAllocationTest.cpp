// Qorv Lookahead's processReplacing allocates nothing, whatever the block:
// empty, one frame, larger than announced, in place, before resume, and
// after a rate change. The allocation functions of this binary replace the
// global ones, and the plug-in, loaded with dlopen, binds to them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocationHooks.h"
#include "TestHost.h"
#include "vst2/Abi.h"

using namespace qorv::vst2;
using testhost::Host;

namespace {

template <typename Call>
long allocationsOf(Call call) {
  allocation::arm();
  call();
  allocation::disarm();
  return allocation::count();
}

struct Buffers {
  explicit Buffers(int32 frames) : frames(frames), in(6, std::vector<float>(frames + 1u, 0.6f)) {
    out = in;
    for (std::size_t ch = 0; ch < 6; ++ch) {
      inputs[ch] = in[ch].data();
      outputs[ch] = out[ch].data();
    }
  }
  int32 frames;
  std::vector<std::vector<float>> in, out;
  float* inputs[6];
  float* outputs[6];
};

TEST(LookaheadRealtime, ProcessReplacingAllocatesNothing) {
  struct Case {
    const char* name;
    bool started;
    int32 frames;
    bool inPlace;
  };
  const Case cases[] = {
      {"before resume", false, 512, false},
      {"empty block", true, 0, false},
      {"one frame", true, 1, false},
      {"as announced", true, 512, false},
      {"larger than announced", true, 20000, false},
      {"in place", true, 512, true},
      {"in place, larger than announced", true, 9000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    // The engine's memory comes at a rate: proof that the count sees the
    // plug-in's allocations at all.
    EXPECT_GT(allocationsOf([&] {
                host.dispatch(effOpen);
                if (c.started) {
                  host.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
                  host.dispatch(effSetBlockSize, 0, 512);
                  host.dispatch(effMainsChanged, 0, 1);
                }
              }),
              c.started ? 0 : -1);
    host.setParameter(0, 0.5f);
    Buffers b(c.frames);
    for (int repeat = 0; repeat < 3; ++repeat)
      EXPECT_EQ(allocationsOf(
                    [&] { host.process(b.inputs, c.inPlace ? b.inputs : b.outputs, b.frames); }),
                0);
  }
}

TEST(LookaheadRealtime, NoAllocationAfterARateChangeOrALoadedState) {
  Host host;
  host.dispatch(effOpen);
  host.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  host.dispatch(effMainsChanged, 0, 1);
  Buffers b(1024);
  host.process(b.inputs, b.outputs, b.frames);
  host.dispatch(effMainsChanged, 0, 0);
  host.dispatch(effSetSampleRate, 0, 0, nullptr, 192000.0f);
  host.dispatch(effMainsChanged, 0, 1);
  void* data = nullptr;
  const intptr size = host.dispatch(effGetChunk, 0, 0, &data);
  ASSERT_GT(size, 0);
  const std::vector<char> bank(static_cast<char*>(data), static_cast<char*>(data) + size);
  ASSERT_EQ(host.dispatch(effSetChunk, 0, size, const_cast<char*>(bank.data())), 1);
  for (int repeat = 0; repeat < 3; ++repeat)
    EXPECT_EQ(allocationsOf([&] { host.process(b.inputs, b.outputs, b.frames); }), 0);
}

}  // namespace
