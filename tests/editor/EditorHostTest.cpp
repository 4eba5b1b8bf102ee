// The editor as a host sees it without any X server: what it announces,
// and an open that cannot reach a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EditorHost.h"

using namespace edtest;
using namespace qorv::vst2;

TEST(EditorHost, AnnouncedFromCreation) {
  EditorHost host;
  EXPECT_EQ(host.effect()->flags, 17) << "effFlagsHasEditor | effFlagsCanReplacing";
  ERect* rect = nullptr;
  ASSERT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, 215);
  EXPECT_EQ(rect->right, 135);
  // Closed: idle, close and keys do nothing.
  EXPECT_EQ(host.dispatch(effEditIdle), 0);
  EXPECT_EQ(host.dispatch(effEditClose), 0);
  EXPECT_EQ(host.dispatch(effEditKeyDown, 0, VKEY_UP), 0);
  EXPECT_EQ(host.dispatch(effSetEditKnobMode, 0, 2), 1);
  EXPECT_TRUE(host.calls.empty());
}

TEST(EditorHost, NoDisplayMeansNoWindowAndAWorkingEffect) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  {
    EditorHost host;
    // Any id: without a display nothing can be opened on it.
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(0x400001)), 0);
    EXPECT_EQ(host.dispatch(effEditIdle), 0);
    EXPECT_EQ(host.dispatch(effEditClose), 0);
    host.setParameter(2, 0.5f);
    EXPECT_EQ(host.getParameter(2), 0.5f);
    host.processSilence();
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(0x400001)), 0);
  }
  if (display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
}
