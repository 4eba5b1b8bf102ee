// The editor of qorv.dll under wine: a child window of the host's window,
// drawn with GDI from the bitmap resources, and the knob's mouse, wheel and
// key handling as the host sees it through its callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "EditorHost.h"
#include "TestHost.h"

using namespace qorv::vst2;
using testhost::Host;
using testhost::HostWindow;
using testhost::Image;
using testhost::kReadout;
using testhost::Rgb;

namespace {

HMODULE plugin() {
  testhost::sharedLibrary();
  return GetModuleHandleA(testhost::pluginPath().c_str());
}

// The pixels that differ from the background inside the read-out: the text.
struct Ink {
  int count = 0;
  int left = 1000, right = -1, top = 1000, bottom = -1;
};
Ink readoutInk(const Image& shown, const Image& background) {
  Ink ink;
  for (int y = kReadout.top; y < kReadout.bottom; ++y)
    for (int x = kReadout.left; x < kReadout.right; ++x) {
      if (shown.at(x, y) == background.at(x, y)) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

// A host with its window and the editor open in it.
struct OpenEditor {
  explicit OpenEditor(float gain = 0.0f) {
    host.setParameter(2, gain);
    opened = host.dispatch(effEditOpen, 0, 0, window.handle());
    editor = window.child();
    idle();
  }
  ~OpenEditor() {
    host.dispatch(effEditClose);
    testhost::pumpMessages();
  }
  void idle() {
    testhost::pumpMessages();
    host.dispatch(effEditIdle);
    testhost::pumpMessages();
  }
  void post(UINT message, WPARAM w, int x, int y) { testhost::post(editor, message, w, x, y); }
  Image shown() {
    idle();
    return testhost::capture(editor);
  }
  // The host calls of one gesture, checked for their bracket; answers the
  // automated values.
  std::vector<float> gesture() {
    std::vector<float> values;
    const auto calls = host.calls();
    std::vector<int32> opcodes;
    for (const auto& call : calls) {
      if (call.opcode == audioMasterIdle) continue;
      opcodes.push_back(call.opcode);
      EXPECT_EQ(call.index, 2) << "opcode " << call.opcode;
      if (call.opcode == audioMasterAutomate) values.push_back(call.opt);
    }
    EXPECT_GE(opcodes.size(), 3u);
    if (opcodes.size() >= 3) {
      EXPECT_EQ(opcodes.front(), audioMasterBeginEdit);
      EXPECT_EQ(opcodes.back(), audioMasterEndEdit);
      for (std::size_t i = 1; i + 1 < opcodes.size(); ++i)
        EXPECT_EQ(opcodes[i], audioMasterAutomate);
    }
    return values;
  }

  HostWindow window;
  Host host;
  intptr opened = 0;
  HWND editor = nullptr;
};

}  // namespace

TEST(WinEditor, OpensAsAChildWindowOfTheHostsWindow) {
  Host host;
  ERect* rect = nullptr;
  ASSERT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, 215);
  EXPECT_EQ(rect->right, 135);

  HostWindow window;
  ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, window.handle()), 1);
  HWND editor = window.child();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(GetParent(editor), window.handle());
  const LONG_PTR style = GetWindowLongPtrA(editor, GWL_STYLE);
  EXPECT_NE(style & WS_CHILD, 0);
  EXPECT_NE(style & WS_VISIBLE, 0);
  RECT client;
  GetClientRect(editor, &client);
  EXPECT_EQ(client.right, 135);
  EXPECT_EQ(client.bottom, 215);
  POINT origin = {0, 0};
  MapWindowPoints(editor, window.handle(), &origin, 1);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  // The window class is the plug-in's own, registered with its module handle.
  EXPECT_EQ(reinterpret_cast<HMODULE>(GetClassLongPtrA(editor, GCLP_HMODULE)), plugin());

  host.dispatch(effEditClose);
  testhost::pumpMessages();
  EXPECT_FALSE(IsWindow(editor));
  EXPECT_EQ(window.child(), nullptr);
}

TEST(WinEditor, DrawsTheArtworkWithTheHandleAtTheGain) {
  struct Case {
    float gain;
    POINT handle;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, {51, 123}, "0 dB"},
      {0.5f, {67, 84}, "12 dB"},
      {1.0f, {83, 123}, "24 dB"},
  };
  const Image background = testhost::resourceImage(plugin(), 128);
  int inkWidth[3] = {};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.text);
    OpenEditor open(c.gain);
    ASSERT_EQ(open.opened, 1);
    const Image shown = open.shown();
    ASSERT_EQ(shown.width, 135);
    ASSERT_EQ(shown.height, 215);
    EXPECT_EQ(testhost::differingPixels(shown, testhost::composedEditor(plugin(), c.handle), 5), 0);
    EXPECT_EQ(shown.at(c.handle.x, c.handle.y), (Rgb{64, 0, 0}));  // the dot's core
    EXPECT_EQ(shown.at(5, 5), (Rgb{128, 0, 0}));                   // background red
    EXPECT_EQ(shown.at(67, 107), (Rgb{255, 255, 255}));            // the face's disc

    // wine draws Arial as Liberation Sans without smoothing: the text is
    // checked by where its ink lies, centred in the band.
    const Ink ink = readoutInk(shown, background);
    EXPECT_GT(ink.count, 20);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 66.5, 2.0);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 148.5, 2.5);
    EXPECT_LE(ink.bottom - ink.top + 1, 11);
    inkWidth[i] = ink.right - ink.left + 1;
  }
  EXPECT_LT(inkWidth[0], inkWidth[1]);  // "0 dB" is narrower than "12 dB"
}

TEST(WinEditor, ChangesFromTheHostShowAfterIdle) {
  OpenEditor open(0.0f);
  open.host.setParameter(2, 1.0f);
  const Image shown = open.shown();
  EXPECT_EQ(shown.at(83, 123), (Rgb{64, 0, 0}));
  EXPECT_EQ(shown.at(51, 123), (Rgb{255, 255, 255}));
  open.host.setParameter(0, 0.7f);  // not Gain: nothing moves
  EXPECT_EQ(open.shown().pixels, shown.pixels);
}

TEST(WinEditor, ADragIsOneGestureOfAutomatedValues) {
  OpenEditor open(0.0f);
  open.host.clearCalls();
  open.post(WM_LBUTTONDOWN, MK_LBUTTON, 51, 123);
  const POINT path[] = {{47, 112}, {50, 98}, {58, 88}, {67, 84}};
  for (POINT p : path) open.post(WM_MOUSEMOVE, MK_LBUTTON, p.x, p.y);
  open.post(WM_LBUTTONUP, 0, 67, 84);
  const std::vector<float> values = open.gesture();
  ASSERT_FALSE(values.empty());
  for (float v : values) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  EXPECT_GT(values.back(), 0.25f);
  EXPECT_EQ(open.host.getParameter(2), values.back());
  // The mouse is released: further moves change nothing.
  open.host.clearCalls();
  open.post(WM_MOUSEMOVE, 0, 83, 123);
  EXPECT_EQ(open.host.callCount(audioMasterAutomate), 0u);
}

TEST(WinEditor, CtrlClickSetsTheDefaultHalf) {
  OpenEditor open(0.0f);
  open.host.clearCalls();
  open.post(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 67, 107);
  open.post(WM_LBUTTONUP, MK_CONTROL, 67, 107);
  const std::vector<float> values = open.gesture();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0], 0.5f);
  EXPECT_EQ(open.host.getParameter(2), 0.5f);
  const Image shown = open.shown();
  EXPECT_EQ(shown.at(67, 84), (Rgb{64, 0, 0}));
}

TEST(WinEditor, WheelAndArrowKeysMoveTheKnob) {
  OpenEditor open(0.5f);
  open.host.clearCalls();
  POINT screen = {67, 107};
  ClientToScreen(open.editor, &screen);
  PostMessageA(open.editor, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA),
               MAKELPARAM(screen.x, screen.y));
  testhost::pumpMessages();
  std::vector<float> values = open.gesture();
  ASSERT_FALSE(values.empty());
  EXPECT_GT(values.back(), 0.5f);

  const float before = open.host.getParameter(2);
  open.host.clearCalls();
  EXPECT_EQ(open.host.dispatch(effEditKeyDown, 0, VKEY_DOWN, nullptr, 0.0f), 1);
  testhost::pumpMessages();
  values = open.gesture();
  ASSERT_FALSE(values.empty());
  EXPECT_LT(values.back(), before);
}

TEST(WinEditor, KeysReachTheKnobThroughItsWindowAndTheRestGoOnToTheHost) {
  OpenEditor open(0.5f);
  // A click gives the editor's window the keys.
  open.post(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 67, 107);
  open.post(WM_LBUTTONUP, MK_CONTROL, 67, 107);
  EXPECT_EQ(GetFocus(), open.editor);
  open.host.clearCalls();
  HostWindow::received().clear();
  open.post(WM_KEYDOWN, VK_UP, 0, 1);
  const std::vector<float> values = open.gesture();
  ASSERT_FALSE(values.empty());
  EXPECT_GT(values.back(), 0.5f);
  EXPECT_TRUE(HostWindow::received().empty());

  open.host.clearCalls();
  open.post(WM_KEYDOWN, VK_SPACE, 0, 1);
  EXPECT_EQ(open.host.callCount(audioMasterAutomate), 0u);
  ASSERT_EQ(HostWindow::received().size(), 1u);
  EXPECT_EQ(HostWindow::received()[0].message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(HostWindow::received()[0].wParam, static_cast<WPARAM>(VK_SPACE));

  // A wheel turn beside the knob is the host's to use.
  HostWindow::received().clear();
  POINT screen = {5, 5};
  ClientToScreen(open.editor, &screen);
  PostMessageA(open.editor, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA),
               MAKELPARAM(screen.x, screen.y));
  testhost::pumpMessages();
  EXPECT_EQ(open.host.callCount(audioMasterAutomate), 0u);
  ASSERT_EQ(HostWindow::received().size(), 1u);
  EXPECT_EQ(HostWindow::received()[0].message, static_cast<UINT>(WM_MOUSEWHEEL));
}

// With Num Lock on, the keypad sends digits, not arrows: the host's, as on
// X11 (with it off Windows sends the arrows' own codes).
TEST(WinEditor, KeypadDigitsGoOnToTheHost) {
  OpenEditor open(0.5f);
  open.post(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 67, 107);
  open.post(WM_LBUTTONUP, MK_CONTROL, 67, 107);
  open.host.clearCalls();
  HostWindow::received().clear();
  open.post(WM_KEYDOWN, VK_NUMPAD8, 0, 1);
  EXPECT_EQ(open.host.callCount(audioMasterAutomate), 0u);
  ASSERT_EQ(HostWindow::received().size(), 1u);
  EXPECT_EQ(HostWindow::received()[0].wParam, static_cast<WPARAM>(VK_NUMPAD8));
}

TEST(WinEditor, ReopensWithTheCurrentValue) {
  Host host;
  HostWindow window;
  ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, window.handle()), 1);
  HWND first = window.child();
  host.dispatch(effEditClose);
  testhost::pumpMessages();
  EXPECT_FALSE(IsWindow(first));
  host.setParameter(2, 1.0f);  // while closed
  ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, window.handle()), 1);
  HWND second = window.child();
  ASSERT_NE(second, nullptr);
  testhost::pumpMessages();
  host.dispatch(effEditIdle);
  testhost::pumpMessages();
  EXPECT_EQ(testhost::capture(second).at(83, 123), (Rgb{64, 0, 0}));
  host.dispatch(effEditClose);
  testhost::pumpMessages();
}

// A new DPI for the editor's window (as when it moves to another screen;
// the message stands in for the move): the window takes the size at it,
// effEditGetRect answers it and the host is asked to follow.
TEST(WinEditor, ANewDpiResizesTheWindowAndAsksTheHostToFollow) {
  OpenEditor open(0.0f);
  ASSERT_EQ(open.opened, 1);
  open.host.clearCalls();
  SendMessageA(open.editor, WM_DPICHANGED, MAKEWPARAM(192, 192), 0);
  open.idle();
  RECT client{};
  GetClientRect(open.editor, &client);
  EXPECT_EQ(client.right, 270);
  EXPECT_EQ(client.bottom, 430);
  ERect* rect = nullptr;
  ASSERT_EQ(open.host.dispatch(effEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect->right - rect->left, 270);
  EXPECT_EQ(rect->bottom - rect->top, 430);
  const auto calls = open.host.calls();
  const auto sized = std::find_if(calls.begin(), calls.end(), [](const testhost::HostCall& c) {
    return c.opcode == audioMasterSizeWindow;
  });
  ASSERT_NE(sized, calls.end());
  EXPECT_EQ(sized->index, 270);
  EXPECT_EQ(sized->value, 430);
  EXPECT_EQ(open.host.callCount(audioMasterSizeWindow), 1u);
}
