// The format-neutral editor in an HWND of the test's own, as a Windows host
// of another format (CLAP) opens it: the bitmaps come from this executable's
// own resources, input through the thread's message loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CKnob.h"
#include "CParamDisplay.h"
#include "EditHost.h"
#include "Editor.h"
#include "EditorHost.h"
#include "RecordingEditHost.h"

using edtest::RecordingEditHost;
using edtest::set;
using testhost::HostWindow;

TEST(WinEditHost, AChildWindowWhoseKnobTalksToTheEditHost) {
  RecordingEditHost host;
  qorv::editor::Editor editor(host);
  HostWindow window;
  host.gain = 0.5f;
  ASSERT_TRUE(editor.open(window.handle()));
  const HWND child = window.child();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(editor.getNativeWindow(), child);
  EXPECT_EQ(editor.getConnectionFd(), -1) << "input comes through the message loop";
  RECT r{};
  GetClientRect(child, &r);
  EXPECT_EQ(r.right - r.left, 135);
  EXPECT_EQ(r.bottom - r.top, 215);
  editor.idle();
  testhost::pumpMessages();
  EXPECT_EQ(testhost::capture(child).at(67, 84), (testhost::Rgb{64, 0, 0}))
      << "the handle at 12 dB";

  // The host moves Gain: the knob follows, and the host hears nothing.
  host.gain = 0.25f;
  editor.gainChanged();
  EXPECT_EQ(editor.getKnob()->getValue(), 0.25f);
  editor.idle();
  testhost::pumpMessages();
  EXPECT_NE(testhost::capture(child).at(67, 84), (testhost::Rgb{64, 0, 0}));
  EXPECT_TRUE(host.calls.empty());

  // A Ctrl-click: one gesture that sets the default, and the read-out
  // follows without the host telling back.
  PostMessageA(child, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(67, 107));
  PostMessageA(child, WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(67, 107));
  testhost::pumpMessages();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"begin", set(0.5f), "end"}));
  EXPECT_EQ(editor.getReadout()->getValue(), 0.5f);
  editor.close();
  testhost::pumpMessages();
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(editor.getNativeWindow(), nullptr);
}
