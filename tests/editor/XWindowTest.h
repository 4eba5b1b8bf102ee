// A host's window in a real X server for editor tests of every format: the
// parent the editor embeds in, screenshots of it, and real input through the
// XTest extension. Needs DISPLAY (scripts/test.sh runs these under Xvfb);
// without it the tests are skipped.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Pictures.h"

// Xlib's macros (None, Bool, …) after gtest, which uses the same names:
// include this header after every other.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace edtest {

class XWindowTest : public ::testing::Test {
 protected:
  // Away from the top-left corner, where other tests put their windows.
  static constexpr int kParentX = 600;
  static constexpr int kParentY = 420;
  static constexpr int kParentWidth = 200;
  static constexpr int kParentHeight = 260;
  static constexpr unsigned long kParentPixel = 0x336699;
  static constexpr Rgb kParentColour{0x33, 0x66, 0x99};

  // Derived fixtures call this first and return when IsSkipped() or
  // HasFatalFailure().
  void SetUp() override;
  // Releases what input may still be down, closeEditor(), then the window.
  void TearDown() override;
  // The format's own teardown, while the window still stands.
  virtual void closeEditor() {}
  // One turn of the host's main loop (idle calls, descriptors, timers).
  virtual void turn() {}

  void* parentHandle() const;
  Picture shot();

  // Turns of the host's loop until done() holds; the plug-in draws over its
  // own connection, so only what the screen shows tells when it has.
  bool pumpUntil(const std::function<bool()>& done, int milliseconds = 5000);
  void settle(int milliseconds) {
    pumpUntil([] { return false; }, milliseconds);
  }
  bool showsHandleAt(int x, int y);
  // Waits for the handle there, lets the editor finish drawing, and checks
  // the whole picture.
  void expectShowing(int x, int y, int settleMilliseconds = 50);

  // The parent's children; -1 when the parent is gone.
  int children();
  struct ChildWindow {
    ::Window id = 0;
    int x = -1, y = -1;
    unsigned int width = 0, height = 0;
  };
  std::vector<ChildWindow> childWindows();
  // The editor's window as every format opens it: the parent's only child,
  // at its top-left corner, at the artwork's size. Its id in id when given.
  void expectEditorChild(::Window* id = nullptr);

  void moveTo(int x, int y);
  void button(unsigned int which, bool press);
  void button(bool press) { button(1, press); }
  void key(KeySym sym, bool press);
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }

  Display* display = nullptr;
  ::Window parent = 0;
  int rootX = 0, rootY = 0;
};

}  // namespace edtest
