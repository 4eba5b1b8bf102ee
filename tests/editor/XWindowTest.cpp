/*
 * Puts a window on a real X server to stand in for a host's, feeds it synthetic input and reads
 * back what the screen shows. SetUp opens the connection, maps the parent and records its root
 * position, which moveTo later adds to window coordinates. Input goes out through XTest, and each
 * helper syncs so the server has taken the event on return. The editor reacts only as turn() runs,
 * so pumpUntil drives that loop and polls, and the picture checks are built on it. TearDown runs
 * even after a skipped or failed SetUp and copes with a half-built fixture.
 */
#include "XWindowTest.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace edtest {

void XWindowTest::SetUp() {
  if (std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "DISPLAY is not set: the editor window tests need an X server";
  // A server without clients resets itself and refuses connections for a
  // moment: the previous test may just have left.
  for (int attempt = 0; attempt < 250 && display == nullptr; ++attempt) {
    display = XOpenDisplay(nullptr);
    // 250 attempts with 20 ms between them give the server about five seconds to come back.
    if (display == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(display, nullptr) << "DISPLAY is set, but no X server answers";
  int event = 0, error = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor)) << "no XTest";
  const ::Window root = DefaultRootWindow(display);
  parent = XCreateSimpleWindow(display, root, kParentX, kParentY, kParentWidth, kParentHeight, 0, 0,
                               kParentPixel);
  // Keys the editor passes on arrive here, as at a host's window.
  XSelectInput(display, parent, KeyPressMask | KeyReleaseMask);
  XMapRaised(display, parent);
  XSync(display, False);
  ::Window child = 0;
  // Asks the server for the real position, since a window manager may have moved the window from
  // kParentX, kParentY. If it stands at 600, 420, moveTo(10, 20) points at 610, 440.
  XTranslateCoordinates(display, parent, root, 0, 0, &rootX, &rootY, &child);
  XSetInputFocus(display, parent, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
}

void XWindowTest::TearDown() {
  if (display == nullptr) return;
  // No button or modifier may stay down for the next test.
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_L), False, CurrentTime);
  XSync(display, False);
  // The editor's window is a child of parent, so it has to close before parent is destroyed.
  closeEditor();
  if (parent != 0) XDestroyWindow(display, parent);
  XCloseDisplay(display);
  display = nullptr;
}

void* XWindowTest::parentHandle() const {
  // An X window id is an integer carried in a pointer's type; it must not be dereferenced.
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent));
}

Picture XWindowTest::shot() {
  // The image of a window includes its visible children, so the editor's drawing is in it.
  XImage* image = XGetImage(display, parent, 0, 0, kParentWidth, kParentHeight, AllPlanes, ZPixmap);
  Picture p(kParentWidth, kParentHeight);
  if (image == nullptr) return p;
  for (int y = 0; y < kParentHeight; ++y)
    for (int x = 0; x < kParentWidth; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // The shifts fit a visual with eight bits each of red, green and blue, red highest: 0x336699
      // becomes 51, 102, 153, which is kParentColour.
      p.at(x, y) = {static_cast<int>((pixel & image->red_mask) >> 16),
                    static_cast<int>((pixel & image->green_mask) >> 8),
                    static_cast<int>(pixel & image->blue_mask)};
    }
  XDestroyImage(image);
  return p;
}

// The deadline is tested before each turn, so a time of zero returns false without running the
// loop. settle() relies on the false result of a condition that does not come true.
bool XWindowTest::pumpUntil(const std::function<bool()>& done, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    turn();
    XSync(display, False);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool XWindowTest::showsHandleAt(int x, int y) {
  const Point centre = handleCentre(shot());
  return std::abs(centre.x - x) < 0.25 && std::abs(centre.y - y) < 0.25;
}

void XWindowTest::expectShowing(int x, int y, int settleMilliseconds) {
  ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(x, y); }))
      << "the handle does not appear at " << x << ", " << y;
  settle(settleMilliseconds);
  expectEditorPicture(shot(), x, y);
}

int XWindowTest::children() {
  ::Window root = 0, up = 0, *list = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root, &up, &list, &count) == 0) return -1;
  if (list != nullptr) XFree(list);
  return static_cast<int>(count);
}

std::vector<XWindowTest::ChildWindow> XWindowTest::childWindows() {
  ::Window root = 0, up = 0, *list = nullptr;
  unsigned int count = 0;
  std::vector<ChildWindow> found;
  if (XQueryTree(display, parent, &root, &up, &list, &count) == 0) return found;
  for (unsigned int i = 0; i < count; ++i) {
    ChildWindow c;
    c.id = list[i];
    unsigned int border = 0, depth = 0;
    XGetGeometry(display, c.id, &root, &c.x, &c.y, &c.width, &c.height, &border, &depth);
    found.push_back(c);
  }
  if (list != nullptr) XFree(list);
  return found;
}

void XWindowTest::expectEditorChild(::Window* id) {
  const auto windows = childWindows();
  // Stops here unless there is exactly one child, so windows[0] exists below; id is then left
  // unwritten.
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].x, 0);
  EXPECT_EQ(windows[0].y, 0);
  EXPECT_EQ(windows[0].width, 135u);
  EXPECT_EQ(windows[0].height, 215u);
  if (id != nullptr) *id = windows[0].id;
}

void XWindowTest::moveTo(int x, int y) {
  XTestFakeMotionEvent(display, -1, rootX + x, rootY + y, CurrentTime);
  XSync(display, False);
}

void XWindowTest::button(unsigned int which, bool press) {
  XTestFakeButtonEvent(display, which, press ? True : False, CurrentTime);
  XSync(display, False);
}

void XWindowTest::key(KeySym sym, bool press) {
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), press ? True : False, CurrentTime);
  XSync(display, False);
}

}  // namespace edtest
