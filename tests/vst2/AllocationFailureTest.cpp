// Memory exhaustion at each allocation the plug-in makes: the host gets a
// clear answer and nothing leaks or is released twice. The allocation
// functions of this test binary replace the global ones, and the plug-in,
// loaded with dlopen, resolves to them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "AllocationHooks.h"
#include "TestHost.h"

using namespace qorv::vst2;
using testhost::Host;

namespace {

long pendingFailAt = -1;
void armPending() { allocation::arm(pendingFailAt); }

}  // namespace

TEST(AllocationFailure, EachAllocationOfCreationFailsInTurn) {
  testhost::sharedLibrary();  // load outside the counted window
  // How many allocations a successful creation makes.
  long total = 0;
  Host::beforeEntry = armPending;
  {
    pendingFailAt = -1;
    Host host;
    total = allocation::count();
    ASSERT_NE(host.effect(), nullptr);
    host.close();
    EXPECT_EQ(allocation::live(), 0) << "a closed effect leaves nothing behind";
    allocation::disarm();
  }
  // The instance and both arrangements at least.
  ASSERT_GE(total, 3);
  for (long failAt = 0; failAt < total; ++failAt) {
    SCOPED_TRACE(failAt);
    pendingFailAt = failAt;
    Host host;
    const long live = allocation::live();
    allocation::disarm();
    EXPECT_EQ(host.effect(), nullptr);
    EXPECT_EQ(live, 0) << "everything built before the failure is released";
  }
  Host::beforeEntry = nullptr;
}

TEST(AllocationFailure, ANegotiationThatRunsOutOfMemoryKeepsValidRecords) {
  testhost::sharedLibrary();
  VstSpeakerArrangement stereo{};
  stereo.type = kSpeakerArrStereo;
  stereo.numChannels = 2;
  VstSpeakerArrangement eight{};
  eight.type = kSpeakerArr71Cine;
  eight.numChannels = 8;
  struct Case {
    VstSpeakerArrangement* in;
    VstSpeakerArrangement* out;
  };
  for (Case c : {Case{&stereo, &stereo}, Case{&eight, &eight}, Case{&stereo, &eight}}) {
    for (long failAt = 0; failAt < 2; ++failAt) {
      SCOPED_TRACE(failAt);
      Host host;
      allocation::arm(failAt);
      const intptr answer =
          host.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr>(c.in), c.out);
      allocation::disarm();
      EXPECT_EQ(answer, 0);
      VstSpeakerArrangement* in = nullptr;
      VstSpeakerArrangement* out = nullptr;
      ASSERT_EQ(host.dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr>(&in), &out), 1);
      ASSERT_NE(in, nullptr);
      ASSERT_NE(out, nullptr);
      EXPECT_GE(in->numChannels, 0);
      EXPECT_LE(in->numChannels, 6);
      EXPECT_GE(out->numChannels, 0);
      EXPECT_LE(out->numChannels, 6);
      // The records stay usable: processing and another negotiation work.
      float silence[6][4] = {};
      float* buffers[6] = {silence[0], silence[1], silence[2], silence[3], silence[4], silence[5]};
      host.process(buffers, buffers, 4);
      EXPECT_EQ(
          host.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr>(&stereo), &stereo),
          1);
    }
  }
}

// effClose releases the input arrangement, the output arrangement and the
// editor, in that order, and the instance (which holds the program bank)
// last.
TEST(AllocationFailure, CloseReleasesInTheReverseOfBuilding) {
  testhost::sharedLibrary();
  Host::beforeEntry = allocation::startLog;
  Host host;
  Host::beforeEntry = nullptr;
  const allocation::Log built = allocation::stopLog();
  ASSERT_NE(host.effect(), nullptr);
  ASSERT_GE(built.allocations, 3);
  VstSpeakerArrangement* in = nullptr;
  VstSpeakerArrangement* out = nullptr;
  host.dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr>(&in), &out);
  // Built in order: instance, input arrangement, output arrangement, editor.
  EXPECT_EQ(built.allocated[1], in);
  EXPECT_EQ(built.allocated[2], out);
  allocation::startLog();
  host.close();
  const allocation::Log closed = allocation::stopLog();
  ASSERT_EQ(closed.releases, built.allocations);
  std::vector<void*> order(closed.released, closed.released + closed.releases);
  EXPECT_EQ(order[0], in);
  EXPECT_EQ(order[1], out);
  EXPECT_EQ(order.back(), built.allocated[0]);
}
