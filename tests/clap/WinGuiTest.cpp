// The editor of qorv.clap under wine, embedded through the gui extension in
// a window of the host's: drawn from the library's bitmap resources, moved by
// Gain from the host, and a drag that comes out as one gesture.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ClapHost.h"
#include "EditorHost.h"

using namespace claphost;
using testhost::HostWindow;
using testhost::Image;
using testhost::Rgb;

namespace {

// Embeds the plug-in's editor in a host window, then compares its pixels with a composed picture,
// counting those that differ for a given handle position, or drives it with mouse and DPI
// messages. Embedded owns the module, the window and the host; embed() creates the gui and finds
// the child window, and idle() stands in for the host's main loop. Nothing is drawn or handled
// unless messages are pumped, so the tests idle before they look. GetModuleHandleA finds only a
// module already loaded and takes no reference, so an Embedded must be alive during the
// comparison.
int editorDiffering(const Image& shown, POINT handle) {
  const HMODULE module = GetModuleHandleA(clapPath().c_str());
  return testhost::differingPixels(shown, testhost::composedEditor(module, handle));
}

// The member order matters: host is built from module, and destruction runs in reverse, so the
// host goes first, then the window, then the module whose code they used.
struct Embedded {
  explicit Embedded(bool offerExtensions = true) : host(module, offerExtensions) {
    gui = host.extension<qorv::clap::PluginGui>(qorv::clap::kExtGui);
  }
  // Destroys the gui only after a successful create, while the host and its window still exist.
  // The pump then delivers messages left in the queue before the module goes away.
  ~Embedded() {
    if (created) gui->destroy(host.plugin());
    testhost::pumpMessages();
  }
  bool embed() {
    // Recorded before setParent can fail, so that the destructor destroys the gui on that path
    // too.
    created = gui->create(host.plugin(), "win32", false);
    if (!created) return false;
    qorv::clap::Window w{};
    w.api = "win32";
    w.win32 = window.handle();
    if (!gui->setParent(host.plugin(), &w)) return false;
    editor = window.child();
    return editor != nullptr;
  }
  // The host's main loop for a while: messages and the plug-in's timer.
  void idle(int turns = 5) {
    // Five turns sleep at least 50 ms in total. The plug-in's timer is called by hand, and only
    // while the host has one registered; otherwise a turn just pumps messages.
    for (int i = 0; i < turns; ++i) {
      testhost::pumpMessages();
      if (host.timers.load() > 0)
        host.extension<qorv::clap::PluginTimerSupport>(qorv::clap::kExtTimerSupport)
            ->onTimer(host.plugin(), Host::kTimerId);
      // Pumps again so that messages caused by the timer call are handled in the same turn.
      testhost::pumpMessages();
      Sleep(10);
    }
  }
  void post(UINT message, WPARAM w, int x, int y) { testhost::post(editor, message, w, x, y); }
  Image shown() {
    idle();
    return testhost::capture(editor);
  }

  Module module;
  HostWindow window;
  Host host;
  const qorv::clap::PluginGui* gui = nullptr;
  bool created = false;
  HWND editor = nullptr;
};

}  // namespace

TEST(ClapWinGui, Win32EmbeddedAtAFixedSize) {
  Embedded e;
  const qorv::clap::Plugin* p = e.host.plugin();
  EXPECT_TRUE(e.gui->isApiSupported(p, "win32", false));
  EXPECT_FALSE(e.gui->isApiSupported(p, "x11", false));
  EXPECT_FALSE(e.gui->isApiSupported(p, "win32", true));
  ASSERT_TRUE(e.embed());
  std::uint32_t w = 0, h = 0;
  ASSERT_TRUE(e.gui->getSize(p, &w, &h));
  EXPECT_EQ(w, 135u);
  EXPECT_EQ(h, 215u);
  EXPECT_FALSE(e.gui->canResize(p));
  EXPECT_EQ(e.host.timers.load(), 1);
  qorv::clap::Window none{};
  none.api = "win32";
  EXPECT_FALSE(e.gui->setParent(p, &none)) << "no parent window: nothing to embed in";
}

TEST(ClapWinGui, PixelsAt0_12And24Decibels) {
  const struct {
    double db;
    POINT handle;
  } cases[] = {{0, {51, 123}}, {12, {67, 84}}, {24, {83, 123}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    Embedded e;
    e.host.flushGain(c.db);
    ASSERT_TRUE(e.embed());
    const Image shown = e.shown();
    ASSERT_EQ(shown.width, 135);
    EXPECT_EQ(editorDiffering(shown, c.handle), 0);
    EXPECT_EQ(shown.at(c.handle.x, c.handle.y), (Rgb{64, 0, 0}));  // the dot's core
  }
}

TEST(ClapWinGui, WithoutTheHostsTimersItsOwnTimerRedraws) {
  // Offers no host extensions, so idle() has no host timer to call and redrawing depends on the
  // editor itself.
  Embedded e(false);
  ASSERT_TRUE(e.embed());
  EXPECT_EQ(editorDiffering(e.shown(), {51, 123}), 0);
  e.host.flushGain(24.0);
  bool moved = false;
  // Waits up to 100 turns of at least 10 ms and stops at the first exact match. Pumping is
  // essential here: WM_TIMER is delivered through the message queue.
  for (int i = 0; i < 100 && !moved; ++i) {
    testhost::pumpMessages();
    Sleep(10);
    moved = editorDiffering(testhost::capture(e.editor), {83, 123}) == 0;
  }
  EXPECT_TRUE(moved);
}

TEST(ClapWinGui, ADragComesOutAsOneGesture) {
  Embedded e;
  ASSERT_TRUE(e.embed());
  e.idle();
  // Presses at the handle's 0 dB position, where a new instance shows it. The path then ends at
  // (67, 84), the 12 dB position.
  e.post(WM_LBUTTONDOWN, MK_LBUTTON, 51, 123);
  const POINT path[] = {{47, 112}, {50, 98}, {58, 88}, {67, 84}};
  for (POINT p : path) e.post(WM_MOUSEMOVE, MK_LBUTTON, p.x, p.y);
  e.post(WM_LBUTTONUP, 0, 67, 84);
  e.idle();
  OutputList out;
  // No audio is processed in this test, so a flush with no input events is what collects the
  // gesture's output events.
  e.host.params().flush(e.host.plugin(), nullptr, out.list());
  // Begin, at least one value, end. This also guarantees that front() and back() exist and that
  // the loop below has something to check.
  ASSERT_GE(out.pushed.size(), 3u);
  qorv::clap::EventHeader first, last;
  // Copies the header out of the stored bytes, which need not be aligned for an EventHeader.
  std::memcpy(&first, out.pushed.front().data(), sizeof first);
  std::memcpy(&last, out.pushed.back().data(), sizeof last);
  EXPECT_EQ(first.type, qorv::clap::kEventParamGestureBegin);
  EXPECT_EQ(last.type, qorv::clap::kEventParamGestureEnd);
  for (std::size_t i = 1; i + 1 < out.pushed.size(); ++i) {
    qorv::clap::EventHeader h;
    std::memcpy(&h, out.pushed[i].data(), sizeof h);
    EXPECT_EQ(h.type, qorv::clap::kEventParamValue);
  }
  // A loose bound: the drag ends at the 12 dB position, and the test does not depend on the exact
  // value reached.
  EXPECT_GT(e.host.gainDb(), 6.0);
}

// A new DPI for the editor's window (as when it moves to another screen;
// the message stands in for the move) resizes it and asks the host to
// follow, unless the host set a scale of its own: then that one counts.
TEST(ClapWinGui, ANewDpiResizesTheEditorUnlessTheHostSetAScale) {
  // 192 DPI is twice the standard 96, so without a host scale 135 x 215 becomes 270 x 430 and one
  // resize request is expected. With scale 1 set, size and request count stay as they were.
  const struct {
    const char* name;
    double hostScale;  // 0: none set
    std::uint32_t width, height;
    std::size_t requests;
  } cases[] = {{"no host scale", 0.0, 270, 430, 1}, {"host scale 1", 1.0, 135, 215, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Embedded e;
    const qorv::clap::Plugin* p = e.host.plugin();
    // Does embed()'s steps by hand, because the scale has to be set between create and setParent.
    ASSERT_TRUE(e.gui->create(p, "win32", false));
    // Tells the destructor that there is a gui to destroy, as embed() would have done.
    e.created = true;
    if (c.hostScale > 0.0) {
      ASSERT_TRUE(e.gui->setScale(p, c.hostScale));
    }
    qorv::clap::Window w{};
    w.api = "win32";
    w.win32 = e.window.handle();
    ASSERT_TRUE(e.gui->setParent(p, &w));
    e.editor = e.window.child();
    ASSERT_NE(e.editor, nullptr);
    e.idle();
    // SendMessageA returns after the window has handled the message, so the resize does not wait
    // for the queue.
    SendMessageA(e.editor, WM_DPICHANGED, MAKEWPARAM(192, 192), 0);
    e.idle();
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(e.gui->getSize(p, &width, &height));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    RECT client{};
    // A client rectangle starts at 0, 0, so right and bottom are the width and height.
    GetClientRect(e.editor, &client);
    EXPECT_EQ(client.right, static_cast<LONG>(c.width));
    EXPECT_EQ(client.bottom, static_cast<LONG>(c.height));
    EXPECT_EQ(e.host.count("gui.request_resize 270 430"), c.requests);
  }
}
