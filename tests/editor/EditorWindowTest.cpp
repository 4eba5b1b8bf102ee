// The editor in a real X server, driven like a host drives it: a parent
// window of the test's own, effEditOpen with its id, effEditIdle, and real
// input sent with the XTest extension. Needs DISPLAY (scripts/test.sh runs
// these under Xvfb); without it they are skipped.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "EditorHost.h"
#include "XWindowTest.h"

using namespace edtest;
using namespace qorv::vst2;

namespace {

// The knob's travel is 270 degrees, clockwise from 225° at value 0. Pointing right, at 0°, it has
// covered 225 of them, so the value is 0.8333; the top, at 90°, is 135 / 270 = 0.5.
constexpr float kAtRight = 225.0f / 270.0f;  // the knob turned to 0°

// The count includes the entries . and .. and the descriptor opendir itself uses. They are there
// on each call, so compare two counts with each other and do not read one as an exact number.
int openDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

class EditorWindowTest : public XWindowTest {
 protected:
  void SetUp() override {
    XWindowTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before a plug-in is loaded.
    if (IsSkipped() || HasFatalFailure()) return;
    host = std::make_unique<EditorHost>();
  }

  void closeEditor() override {
    // A test may have closed the effect already, and dispatch would then go through a null
    // pointer. The editor is closed before reset destroys the effect, the order a host should
    // keep.
    if (host != nullptr && host->effect() != nullptr) host->dispatch(effEditClose);
    host.reset();
  }

  void turn() override {
    if (host != nullptr && host->effect() != nullptr) host->dispatch(effEditIdle);
  }

  // Opens the editor and waits until it shows the handle there.
  void openShowing(int handleX, int handleY) {
    ASSERT_EQ(host->dispatch(effEditOpen, 0, 0, parentHandle()), 1);
    ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(handleX, handleY); }))
        << "the handle does not appear at " << handleX << ", " << handleY;
  }

  // Waits for at least n edits; a test that needs an exact number checks the size afterwards.
  bool editsReach(std::size_t n) {
    return pumpUntil([&] { return host->edits().size() >= n; });
  }

  // begin, automate …, end, all for index 2, each automate reported after
  // its value was stored.
  void expectGesture(const std::vector<HostCall>& edits, std::size_t first, std::size_t last) {
    // Both bounds are inclusive. Callers pass size() - 1 as last, which wraps to the largest value
    // for an empty list; adding one to both sides turns it into 0, so the check fails here.
    ASSERT_LT(first + 1, last + 1);
    ASSERT_LT(last, edits.size());
    EXPECT_EQ(edits[first].opcode, audioMasterBeginEdit);
    EXPECT_EQ(edits[last].opcode, audioMasterEndEdit);
    for (std::size_t i = first; i <= last; ++i) {
      EXPECT_EQ(edits[i].index, 2);
      if (i == first || i == last) continue;
      EXPECT_EQ(edits[i].opcode, audioMasterAutomate) << i;
      EXPECT_EQ(edits[i].storedGain, edits[i].opt) << i;
    }
  }

  std::unique_ptr<EditorHost> host;
};

}  // namespace

TEST_F(EditorWindowTest, AChildWindowAtTheTopLeftShowingTheCurrentGain) {
  openShowing(51, 123);
  const Picture window = shot();
  expectEditorPicture(window, 51, 123);
  // 150 lies to the right of the 135 pixel wide editor and 230 below its 215 pixel height, so both
  // points must still show the parent.
  EXPECT_EQ(window.at(150, 10), kParentColour);
  EXPECT_EQ(window.at(10, 230), kParentColour);
  ASSERT_NO_FATAL_FAILURE(expectEditorChild());
}

// A host that makes the editor's window larger than the editor (Ardour
// widens it to its toolbar): the part the editor does not draw shows the
// colour of its corner, not what was on the screen before.
TEST_F(EditorWindowTest, AWindowWidenedByTheHostIsFilledBeyondTheEditor) {
  openShowing(51, 123);
  // 134, 214 is the editor's last pixel at the bottom right. Its colour has to differ from the
  // parent's, or the filled part could not be told from the parent showing through.
  const Rgb corner = shot().at(134, 214);
  ASSERT_NE(corner, kParentColour);
  ::Window child = 0;
  ASSERT_NO_FATAL_FAILURE(expectEditorChild(&child));
  XResizeWindow(display, child, kParentWidth, kParentHeight);
  // Waits until the server has handled the resize, so the pumping below starts with the window
  // already large.
  XSync(display, False);
  EXPECT_TRUE(pumpUntil([&] {
    const Picture p = shot();
    return p.at(150, 10) == corner && p.at(190, 250) == corner && p.at(10, 230) == corner;
  }));
  expectEditorPicture(shot(), 51, 123);
}

TEST_F(EditorWindowTest, SetParameterMovesKnobAndReadoutAtTheNextIdle) {
  openShowing(51, 123);
  const Picture atZero = shot();
  host->setParameter(2, 0.5f);
  ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(67, 84); }));
  // A condition that is never true simply keeps the editor running for the given time, so that
  // redraws still under way are finished before the picture is taken.
  pumpUntil([] { return false; }, 50);
  const Picture atHalf = shot();
  expectEditorPicture(atHalf, 67, 84);
  EXPECT_NE(inkIn(atHalf, kReadoutArea).pixels, 0);
  bool readoutChanged = false;
  for (int y = kReadoutArea.top; y < kReadoutArea.bottom; ++y)
    for (int x = kReadoutArea.left; x < kReadoutArea.right; ++x)
      readoutChanged = readoutChanged || atHalf.at(x, y) != atZero.at(x, y);
  EXPECT_TRUE(readoutChanged) << "\"0 dB\" became \"12 dB\"";

  host->setParameter(0, 0.7f);
  pumpUntil([] { return false; }, 100);
  // The whole picture is compared, so a move of the handle and a change in the read-out would both
  // be noticed.
  EXPECT_EQ(shot(), atHalf) << "index 0 moves nothing";

  // A window opened at 12 dB looks the same as the one redrawn to it.
  host->dispatch(effEditClose);
  openShowing(67, 84);
  pumpUntil([] { return false; }, 50);
  EXPECT_EQ(shot(), atHalf);
  EXPECT_TRUE(host->edits().empty()) << "changes made by the host are not reported back";
}

TEST_F(EditorWindowTest, ChangesWhileClosedShowAtTheNextOpen) {
  openShowing(51, 123);
  host->dispatch(effEditClose);
  // No window exists to update at this point; the next open has to take Gain from the effect.
  host->setParameter(2, 1.0f);
  openShowing(83, 123);
  expectEditorPicture(shot(), 83, 123);
}

TEST_F(EditorWindowTest, OpenCloseCyclesLeaveNothingBehind) {
  // Counted before the first open, when the test's own display connection is already there, so a
  // connection the editor leaves open would raise the number.
  const int descriptors = openDescriptors();
  for (int cycle = 0; cycle < 10; ++cycle) {
    SCOPED_TRACE(cycle);
    openShowing(51, 123);
    EXPECT_EQ(children(), 1);
    EXPECT_EQ(host->dispatch(effEditClose), 0);
    XSync(display, False);
    EXPECT_TRUE(pumpUntil([&] { return children() == 0; })) << "the child window is gone";
    EXPECT_EQ(openDescriptors(), descriptors) << "the display connection is closed";
  }
}

TEST_F(EditorWindowTest, AWindowIdThatIsNoWindowIsRefused) {
  // The failed open must leave the editor closed but usable: idle and processing go on, and an
  // open on the real parent then succeeds.
  EXPECT_EQ(host->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(0x7ffffff0)), 0);
  EXPECT_EQ(host->dispatch(effEditIdle), 0);
  host->processSilence();
  openShowing(51, 123);
}

TEST_F(EditorWindowTest, TheHostDestroyingItsWindowBeforeClosingTheEditor) {
  openShowing(51, 123);
  // Destroying a window in X destroys its children too, so the editor's window is gone before the
  // editor is told to close.
  XDestroyWindow(display, parent);
  parent = 0;
  XSync(display, False);
  for (int i = 0; i < 5; ++i) host->dispatch(effEditIdle);
  // The Gain change asks for a redraw, and the idle calls after it make the editor face that
  // redraw without a window.
  host->setParameter(2, 0.5f);
  for (int i = 0; i < 5; ++i) host->dispatch(effEditIdle);
  EXPECT_EQ(host->dispatch(effEditClose), 0);
  host->processSilence();
}

TEST_F(EditorWindowTest, TheEffectDeletedWithItsWindowOpen) {
  openShowing(51, 123);
  // Sends effClose with no effEditClose before it, so the effect has to take down its own child
  // window.
  host->close();
  XSync(display, False);
  EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
}

TEST_F(EditorWindowTest, ADragTurnsTheKnobAroundItsCentre) {
  openShowing(51, 123);
  host->calls.clear();
  moveTo(67, 80);  // the top: 0.5
  button(1, true);
  ASSERT_TRUE(editsReach(2));
  // Around the centre 67, 107 these points lie at about 60, 31 and 0 degrees, which gives roughly
  // 0.61, 0.72 and 0.8333. The values keep rising from the 0.5 of the press, and the strict
  // comparison further down relies on that.
  for (auto [x, y] : {std::pair{80, 84}, {90, 93}, {94, 107}}) {
    moveTo(x, y);
    // Gives the editor time to handle each move before the pointer goes on.
    pumpUntil([] { return false; }, 20);
  }
  ASSERT_TRUE(pumpUntil([&] { return host->getParameter(2) == kAtRight; }));
  button(1, false);
  ASSERT_TRUE(pumpUntil([&] {
    const auto edits = host->edits();
    return !edits.empty() && edits.back().opcode == audioMasterEndEdit;
  }));
  const auto edits = host->edits();
  expectGesture(edits, 0, edits.size() - 1);
  // At least begin, the value of the press, one value of the drag and end.
  ASSERT_GE(edits.size(), 4u);
  EXPECT_EQ(edits[1].opt, 0.5f);
  EXPECT_EQ(edits[edits.size() - 2].opt, kAtRight);
  for (std::size_t i = 2; i + 1 < edits.size(); ++i) EXPECT_GT(edits[i].opt, edits[i - 1].opt);
  EXPECT_GT(host->count(audioMasterIdle), 0u) << "the host gets idle time during the drag";
  EXPECT_EQ(host->getParameter(2), kAtRight);
  const WindowPixel place = handlePlace(kAtRight);
  EXPECT_EQ(place.x, 90);
  EXPECT_EQ(place.y, 107);
  ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(place.x, place.y); }));
  expectEditorPicture(shot(), place.x, place.y);
}

TEST_F(EditorWindowTest, InLinearModeTheKnobFollowsTheMouseUpAndDown) {
  // The mode is set while the editor is closed and has to hold for the window opened next.
  EXPECT_EQ(host->dispatch(effSetEditKnobMode, 0, 2), 1);
  openShowing(51, 123);
  host->calls.clear();
  moveTo(67, 107);  // the centre: grabbing changes nothing
  button(1, true);
  // Only begin is awaited, because the press alone changes no value and so sends no automate.
  ASSERT_TRUE(editsReach(1));
  // In this mode only the distance travelled counts: 50 pixels for 0.25 means 200 for the full
  // range.
  moveTo(67, 57);  // 50 pixels up: a quarter
  ASSERT_TRUE(pumpUntil([&] { return host->getParameter(2) == 0.25f; }));
  button(1, false);
  ASSERT_TRUE(pumpUntil([&] { return host->edits().back().opcode == audioMasterEndEdit; }));
  const auto edits = host->edits();
  expectGesture(edits, 0, edits.size() - 1);
  EXPECT_EQ(edits[edits.size() - 2].opt, 0.25f);
}

TEST_F(EditorWindowTest, TheWheelStepsTheKnob) {
  openShowing(51, 123);
  host->calls.clear();
  moveTo(67, 107);
  // X reports wheel turns as buttons, 4 for up and 5 for down. Each notch is a gesture of its own
  // with begin, automate and end, so three notches make nine edits.
  for (unsigned int b : {4u, 4u, 5u}) {
    button(b, true);
    button(b, false);
  }
  ASSERT_TRUE(editsReach(9));
  const auto edits = host->edits();
  ASSERT_EQ(edits.size(), 9u);
  const float expected[] = {0.1f, 0.2f, 0.1f};
  for (std::size_t notch = 0; notch < 3; ++notch) {
    SCOPED_TRACE(notch);
    expectGesture(edits, 3 * notch, 3 * notch + 2);
    // Compared with a tolerance, since steps of 0.1 are not exact in binary.
    EXPECT_NEAR(edits[3 * notch + 1].opt, expected[notch], 1e-6);
  }
  EXPECT_NEAR(host->getParameter(2), 0.1f, 1e-6);
}

TEST_F(EditorWindowTest, ArrowKeysStepTheKnobAndOtherKeysGoToTheHost) {
  openShowing(51, 123);
  host->calls.clear();
  moveTo(67, 107);
  tap(XK_Up);
  tap(XK_Up);
  tap(XK_Down);
  ASSERT_TRUE(editsReach(9));
  const auto edits = host->edits();
  ASSERT_EQ(edits.size(), 9u);
  // Edits 0 to 2, 3 to 5 and 6 to 8 each form a complete gesture, one for each key.
  for (std::size_t step = 0; step < 3; ++step) expectGesture(edits, 3 * step, 3 * step + 2);
  EXPECT_NEAR(host->getParameter(2), 0.1f, 1e-6);

  // A key the editor does not use reaches the host's window.
  tap(XK_a);
  XEvent forwarded{};
  ASSERT_TRUE(pumpUntil(
      [&] { return XCheckTypedWindowEvent(display, parent, KeyPress, &forwarded) == True; }));
  EXPECT_EQ(forwarded.xkey.keycode, XKeysymToKeycode(display, XK_a));
  // The server sets this flag on events sent by a client, so the key was passed on by the editor
  // and did not reach the parent directly.
  EXPECT_TRUE(forwarded.xkey.send_event);
  EXPECT_EQ(host->edits().size(), 9u);
}

// The keypad's arrows are arrows while Num Lock is off, as on Windows; with
// it on they type digits, which go to the host.
TEST_F(EditorWindowTest, KeypadArrowsStepTheKnobOnlyWithNumLockOff) {
  openShowing(51, 123);
  host->calls.clear();
  moveTo(67, 107);
  tap(XK_KP_Up);
  ASSERT_TRUE(editsReach(3));
  EXPECT_NEAR(host->getParameter(2), 0.1f, 1e-6);

  tap(XK_Num_Lock);
  // Num Lock is a state of the X server and would outlast this test. The destructor taps it again
  // even when an assertion leaves the function early.
  struct NumLockOff {
    std::function<void()> tap;
    ~NumLockOff() { tap(); }
  } restore{[this] { tap(XK_Num_Lock); }};
  tap(XK_KP_Up);
  // Num Lock itself goes to the host first.
  const unsigned int keypad = XKeysymToKeycode(display, XK_KP_Up);
  XEvent forwarded{};
  // Each check takes one key press off the queue. The one from Num Lock has another keycode and is
  // dropped, and a later round finds the keypad key.
  EXPECT_TRUE(pumpUntil([&] {
    return XCheckTypedWindowEvent(display, parent, KeyPress, &forwarded) == True &&
           forwarded.xkey.keycode == keypad;
  }));
  EXPECT_EQ(host->edits().size(), 3u);
  EXPECT_NEAR(host->getParameter(2), 0.1f, 1e-6);
}

TEST_F(EditorWindowTest, CtrlClickSetsHalfGain) {
  host->setParameter(2, 0.2f);
  openShowing(handlePlace(0.2f).x, handlePlace(0.2f).y);
  host->calls.clear();
  // A plain click here, to the right of the centre, would turn the knob to 0.8333, so a result of
  // 0.5 can only come from Ctrl.
  moveTo(94, 107);
  key(XK_Control_L, true);
  button(1, true);
  button(1, false);
  key(XK_Control_L, false);
  ASSERT_TRUE(editsReach(3));
  // Leaves time for a surplus edit to arrive before the exact count.
  pumpUntil([] { return false; }, 50);
  const auto edits = host->edits();
  ASSERT_EQ(edits.size(), 3u);
  expectGesture(edits, 0, 2);
  EXPECT_EQ(edits[1].opt, 0.5f);
  EXPECT_EQ(host->getParameter(2), 0.5f);
  ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(67, 84); }));
  expectEditorPicture(shot(), 67, 84);
}

TEST_F(EditorWindowTest, KeysForwardedByTheHost) {
  openShowing(51, 123);
  host->calls.clear();
  EXPECT_EQ(host->dispatch(effEditKeyDown, 0, VKEY_UP), 1);
  // The release is answered as used but adds no edit: the three edits counted below all come from
  // the key press. They are recorded inside the dispatch calls, so nothing has to be pumped here.
  EXPECT_EQ(host->dispatch(effEditKeyUp, 0, VKEY_UP), 1);
  EXPECT_EQ(host->dispatch(effEditKeyDown, 'a', 0), 0);
  const auto edits = host->edits();
  ASSERT_EQ(edits.size(), 3u);
  expectGesture(edits, 0, 2);
  EXPECT_NEAR(host->getParameter(2), 0.1f, 1e-6);
}

TEST_F(EditorWindowTest, AHostThatClosesTheEditorFromItsIdleCallDuringADrag) {
  openShowing(51, 123);
  host->calls.clear();
  // The editor asks for idle time while it handles the mouse, so this closes it from inside its
  // own call and the window goes away under a drag in progress.
  host->onIdle = [this] { host->dispatch(effEditClose); };
  moveTo(67, 80);
  button(1, true);
  ASSERT_TRUE(pumpUntil([&] { return children() == 0; }));
  // Left in place, the hook would close the editor again after it is reopened below.
  host->onIdle = nullptr;
  button(1, false);
  const auto edits = host->edits();
  ASSERT_GE(edits.size(), 2u);
  EXPECT_EQ(edits.front().opcode, audioMasterBeginEdit);
  EXPECT_EQ(edits.back().opcode, audioMasterEndEdit) << "the gesture is ended";
  // The press at the top had already stored 0.5, and the reopened window shows it.
  openShowing(67, 84);
}
