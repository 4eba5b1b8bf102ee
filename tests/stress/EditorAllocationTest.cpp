// Memory exhaustion at each allocation that opening the editor makes: the
// host gets 0 from effEditOpen, everything the failed open built is released,
// and the effect and its editor stay usable. The allocation functions of this
// binary replace the global ones; the plug-in, loaded with dlopen, binds to
// them. LeakSanitizer (asan preset) checks what malloc-based libraries keep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "StressSupport.h"
#include "TestHost.h"

using namespace vst;
using stress::ParentWindow;
using testhost::Host;

namespace {

// Allocations made while armed that are not yet released.
struct Budget {
  static constexpr int kTracked = 8192;
  bool armed = false;
  long failAt = -1;  // the allocation number that fails, counted from 0
  long count = 0;
  void* live[kTracked] = {};
  int liveCount = 0;
  bool overflow = false;
};
Budget budget;

void* allocate(std::size_t size) {
  if (budget.armed && budget.count++ == budget.failAt) return nullptr;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (budget.armed && p != nullptr) {
    if (budget.liveCount < Budget::kTracked)
      budget.live[budget.liveCount++] = p;
    else
      budget.overflow = true;
  }
  return p;
}

[[gnu::noinline]] void release(void* p) noexcept {
  if (p == nullptr) return;
  for (int i = budget.liveCount - 1; i >= 0; --i)
    if (budget.live[i] == p) {
      budget.live[i] = budget.live[--budget.liveCount];
      break;
    }
  std::free(p);
}

void arm(long failAt) {
  budget.armed = true;
  budget.failAt = failAt;
  budget.count = 0;
  budget.liveCount = 0;
  budget.overflow = false;
}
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

TEST(EditorAllocationFailure, EachAllocationOfEditorOpenFailsInTurn) {
  ParentWindow parent;
  if (!parent.available()) GTEST_SKIP() << "no X server (DISPLAY unset or unreachable)";
  if (!stress::hasEditor(Host())) GTEST_SKIP() << "this build of the effect has no editor";

  // How many allocations a successful open makes. What the editor caches
  // for later opens (drawn bitmaps) lives as long as the effect: counted
  // until the effect is closed, nothing may remain.
  long total = 0;
  {
    // Once before counting, so that what a process sets up on its first
    // window only (a display connection, font caches) is not counted.
    Host warmUp;
    ASSERT_EQ(warmUp.dispatch(effEditOpen, 0, 0, parent.handle()), 1);
    warmUp.dispatch(effEditClose);
  }
  {
    Host host;
    arm(-1);
    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, parent.handle()), 1);
    total = budget.count;
    host.dispatch(effEditIdle);
    host.dispatch(effEditClose);
    parent.sync();
    host.close();
    disarm();
    EXPECT_EQ(budget.liveCount, 0) << "an effect whose editor was open leaves nothing behind";
  }
  ASSERT_GE(total, 1);
  for (long failAt = 0; failAt < total; ++failAt) {
    SCOPED_TRACE(failAt);
    Host host;
    arm(failAt);
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, parent.handle()), 0);
    // The failed open leaves a closed editor that the host may drive as usual.
    host.dispatch(effEditIdle);
    host.setParameter(2, 0.5f);
    host.dispatch(effEditClose);
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, parent.handle()), 1);
    host.dispatch(effEditIdle);
    host.dispatch(effEditClose);
    parent.sync();
    host.close();
    disarm();
    ASSERT_FALSE(budget.overflow);
    EXPECT_EQ(budget.liveCount, 0) << "nothing the failed open built outlives the effect";
  }
  std::printf("[stress] editor open failed at each of its %ld allocations in turn\n", total);
}
