// Memory exhaustion at each allocation the plug-in makes: the host gets a
// clear answer and nothing leaks or is released twice. The allocation
// functions of this test binary replace the global ones, and the plug-in,
// loaded with dlopen, resolves to them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "TestHost.h"

using namespace vst;
using testhost::Host;

namespace {

// Pointers handed out and released while a log is kept.
struct Log {
  bool on = false;
  void* allocated[64] = {};
  int allocations = 0;
  void* released[64] = {};
  int releases = 0;
};
Log logbook;

struct Budget {
  bool armed = false;
  long failAt = -1;  // the allocation number that fails, counted from 0
  long count = 0;
  long live = 0;  // allocations minus releases while armed
};
Budget budget;

void* allocate(std::size_t size) {
  if (budget.armed) {
    if (budget.count++ == budget.failAt) return nullptr;
    ++budget.live;
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (logbook.on && logbook.allocations < 64) logbook.allocated[logbook.allocations++] = p;
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  if (budget.armed) --budget.live;
  if (logbook.on && logbook.releases < 64) logbook.released[logbook.releases++] = p;
  std::free(p);
}

void arm(long failAt) { budget = Budget{true, failAt, 0, 0}; }
long pendingFailAt = -1;
void armPending() { arm(pendingFailAt); }
void disarm() { budget.armed = false; }

}  // namespace

void* operator new(std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

TEST(AllocationFailure, EachAllocationOfCreationFailsInTurn) {
  testhost::sharedLibrary();  // load outside the counted window
  // How many allocations a successful creation makes.
  long total = 0;
  Host::beforeEntry = armPending;
  {
    pendingFailAt = -1;
    Host host;
    total = budget.count;
    ASSERT_NE(host.effect(), nullptr);
    host.close();
    EXPECT_EQ(budget.live, 0) << "a closed effect leaves nothing behind";
    disarm();
  }
  // The instance, the bank and both arrangements at least.
  ASSERT_GE(total, 4);
  for (long failAt = 0; failAt < total; ++failAt) {
    SCOPED_TRACE(failAt);
    pendingFailAt = failAt;
    Host host;
    const long live = budget.live;
    disarm();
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
      arm(failAt);
      const intptr answer =
          host.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr>(c.in), c.out);
      disarm();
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

// effClose releases the input arrangement, the output arrangement, the
// program bank and the editor, in that order, and the instance last.
TEST(AllocationFailure, CloseReleasesInTheReverseOfBuilding) {
  testhost::sharedLibrary();
  Host::beforeEntry = [] { logbook = Log{}, logbook.on = true; };
  Host host;
  Host::beforeEntry = nullptr;
  logbook.on = false;
  ASSERT_NE(host.effect(), nullptr);
  const Log built = logbook;
  ASSERT_GE(built.allocations, 4);
  VstSpeakerArrangement* in = nullptr;
  VstSpeakerArrangement* out = nullptr;
  host.dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr>(&in), &out);
  // Built in order: instance, bank, input arrangement, output arrangement, editor.
  EXPECT_EQ(built.allocated[2], in);
  EXPECT_EQ(built.allocated[3], out);
  logbook = Log{}, logbook.on = true;
  host.close();
  logbook.on = false;
  ASSERT_EQ(logbook.releases, built.allocations);
  std::vector<void*> order(logbook.released, logbook.released + logbook.releases);
  EXPECT_EQ(order[0], in);
  EXPECT_EQ(order[1], out);
  EXPECT_EQ(order[2], built.allocated[1]);
  EXPECT_EQ(order.back(), built.allocated[0]);
}
