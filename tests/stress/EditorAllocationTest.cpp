// Memory exhaustion at each allocation that opening the editor makes: the
// host gets 0 from effEditOpen, everything the failed open built is released,
// and the effect and its editor stay usable. The allocation functions of this
// binary replace the global ones; the plug-in, loaded with dlopen, binds to
// them. LeakSanitizer (asan preset) checks what malloc-based libraries keep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "AllocationHooks.h"
#include "StressSupport.h"
#include "TestHost.h"

using namespace qorv::vst2;
using stress::ParentWindow;
using testhost::Host;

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
    allocation::arm(-1);
    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, parent.handle()), 1);
    total = allocation::count();
    host.dispatch(effEditIdle);
    host.dispatch(effEditClose);
    parent.sync();
    host.close();
    allocation::disarm();
    EXPECT_EQ(allocation::live(), 0) << "an effect whose editor was open leaves nothing behind";
  }
  ASSERT_GE(total, 1);
  for (long failAt = 0; failAt < total; ++failAt) {
    SCOPED_TRACE(failAt);
    Host host;
    allocation::arm(failAt);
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
    allocation::disarm();
    EXPECT_EQ(allocation::live(), 0) << "nothing the failed open built outlives the effect";
  }
  std::printf("[stress] editor open failed at each of its %ld allocations in turn\n", total);
}
