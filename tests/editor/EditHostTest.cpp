// The format-neutral editor with an EditHost of the test's own, the way an
// LV2 or CLAP UI hosts it: without a window here, in an X server below.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CDrawContext.h"
#include "CFrame.h"
#include "CKnob.h"
#include "CParamDisplay.h"
#include "EditHost.h"
#include "Editor.h"
#include "Pictures.h"
#include "RecordingEditHost.h"
#include "XWindowTest.h"

using namespace edtest;

namespace {

// Window coordinates of the middle of the knob, whose rectangle the first test pins to 37..97 by
// 77..137. Moving the knob in the layout means moving both points.
constexpr qorv::gui::CPoint kCentre{67, 107};
// Straight above the centre, halfway round the knob's 270-degree sweep, so a plain press here in
// the default mode sets 135 / 270 = 0.5.
constexpr qorv::gui::CPoint kTop{67, 80};

// The host is declared before the editor because the editor is built on it and calls it: members
// are destroyed in reverse order, so the host outlives the editor.
struct EditHostTest : ::testing::Test {
  RecordingEditHost host;
  qorv::editor::Editor editor{host};
};

}  // namespace

TEST_F(EditHostTest, TheWindowItsSizeAndItsControls) {
  EXPECT_EQ(editor.getWidth(), 135);
  EXPECT_EQ(editor.getHeight(), 215);
  EXPECT_FALSE(editor.isOpen());
  EXPECT_EQ(editor.getConnectionFd(), -1);
  // Set before open(), which reads the host's gain to place both controls.
  host.gain = 0.5f;
  ASSERT_TRUE(editor.open(nullptr));
  EXPECT_TRUE(editor.isOpen());
  EXPECT_EQ(editor.getKnob()->getViewSize(), qorv::gui::CRect(37, 77, 97, 137));
  EXPECT_EQ(editor.getReadout()->getViewSize(), qorv::gui::CRect(47, 142, 87, 156));
  EXPECT_EQ(editor.getKnob()->getValue(), 0.5f);
  EXPECT_EQ(editor.getReadout()->getValue(), 0.5f);
  EXPECT_EQ(editor.getConnectionFd(), -1) << "no window, no connection";
  EXPECT_EQ(editor.getNativeWindow(), nullptr);
  // With no window to look at, the frame is drawn into an offscreen context of the editor's size
  // and copied pixel by pixel into the form the picture check takes.
  qorv::gui::COffscreenContext context(135, 215);
  editor.getFrame()->draw(&context);
  Picture p(135, 215);
  for (int y = 0; y < 215; ++y)
    for (int x = 0; x < 135; ++x) {
      const qorv::gui::CColor c = context.getPixel(x, y);
      p.at(x, y) = {c.red, c.green, c.blue};
    }
  // The point (67, 84) is 23 pixels straight above the knob's centre, the direction that a gain of
  // 0.5 has on the sweep.
  expectEditorPicture(p, 67, 84);
  // Opening and drawing only read the gain; neither may look like an edit to the host.
  EXPECT_TRUE(host.calls.empty());
  editor.close();
  EXPECT_FALSE(editor.isOpen());
  // The controls go with the window, so a pointer from getKnob() must not be kept across close().
  EXPECT_EQ(editor.getKnob(), nullptr);
}

TEST_F(EditHostTest, EachGestureIsBracketedAndTheReadoutFollowsTheKnob) {
  // One gesture: the host's gain before the window opens, the input sent to the frame, then the
  // exact calls the host must get and the gain it must end with. The frame is a parameter because
  // each case opens a new window.
  struct Case {
    const char* what;
    std::function<void(qorv::gui::CFrame&)> act;
    float from;
    std::vector<std::string> calls;
    float to;
  };
  const Case cases[] = {
      {"ctrl-click",
       [](qorv::gui::CFrame& f) {
         f.onMouseDown(kCentre, qorv::gui::kLButton | qorv::gui::kControl);
       },
       0.9f,
       {"begin", set(0.5f), "end"},
       0.5f},
      {"wheel",
       [](qorv::gui::CFrame& f) { f.onWheel(kCentre, 1.0f, 0); },
       0.25f,
       {"begin", set(0.35f), "end"},
       0.35f},
      {"arrow key",
       [](qorv::gui::CFrame& f) {
         f.onKeyDown(qorv::gui::CKeyCode{0, qorv::gui::kKeyDown, 0});
       },
       0.25f,
       {"begin", set(0.15f), "end"},
       0.15f},
      {"drag",
       [](qorv::gui::CFrame& f) {
         f.onMouseDown(kTop, qorv::gui::kLButton);
         // From the top to 27 pixels right of the centre is a quarter turn clockwise: 135 + 90 =
         // 225 of the 270 degrees.
         f.onMouseMoved(qorv::gui::CPoint{94, 107}, qorv::gui::kLButton);
         f.onMouseUp(qorv::gui::CPoint{94, 107}, 0);
       },
       0.0f,
       {"begin", set(0.5f), set(225.0f / 270.0f), "end"},
       225.0f / 270.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.gain = c.from;
    ASSERT_TRUE(editor.open(nullptr));
    // Drops the previous case's calls, so that the comparison sees this gesture alone.
    host.calls.clear();
    c.act(*editor.getFrame());
    EXPECT_EQ(host.calls, c.calls);
    EXPECT_FLOAT_EQ(host.gain, c.to);
    EXPECT_FLOAT_EQ(editor.getKnob()->getValue(), c.to);
    EXPECT_FLOAT_EQ(editor.getReadout()->getValue(), c.to) << "without the host telling back";
    editor.close();
  }
}

TEST_F(EditHostTest, TheHostGetsIdleTimeDuringADragAndTheKnobModeHolds) {
  editor.setKnobMode(qorv::gui::kLinearMode);
  ASSERT_TRUE(editor.open(nullptr));
  qorv::gui::CFrame& frame = *editor.getFrame();
  frame.onMouseDown(kCentre, qorv::gui::kLButton);
  frame.onMouseMoved(qorv::gui::CPoint{67, 57}, qorv::gui::kLButton);  // 50 pixels up: a quarter
  frame.onMouseUp(qorv::gui::CPoint{67, 57}, 0);
  // In linear mode the press itself sets nothing; only the travel from the pressed point counts.
  // 107 - 57 = 50 pixels gives 0.25, so the full range takes 200.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"begin", set(0.25f), "end"}));
  EXPECT_EQ(host.idles, 2) << "after the press and the move";
  // The mode is the editor's, not the window's: a new window keeps it.
  editor.close();
  ASSERT_TRUE(editor.open(nullptr));
  EXPECT_EQ(editor.getKnobMode(), qorv::gui::kLinearMode);
}

TEST_F(EditHostTest, GainChangedMovesTheControlsOnlyWhileOpenAndTellsTheHostNothing) {
  editor.gainChanged();  // closed: nothing to move
  ASSERT_TRUE(editor.open(nullptr));
  host.gain = 0.75f;
  editor.gainChanged();
  EXPECT_EQ(editor.getKnob()->getValue(), 0.75f);
  EXPECT_EQ(editor.getReadout()->getValue(), 0.75f);
  EXPECT_TRUE(editor.getKnob()->isDirty()) << "drawn at the next idle";
  editor.close();
  host.gain = 0.25f;
  editor.gainChanged();
  ASSERT_TRUE(editor.open(nullptr));
  EXPECT_EQ(editor.getKnob()->getValue(), 0.25f) << "a new window reads the host";
  // Moving the controls from the host's side must not come back as an edit, or host and editor
  // could answer each other endlessly.
  EXPECT_TRUE(host.calls.empty());
}

// A host thread that changes Gain while open() builds the window calls
// gainChanged before the window is published; the window still shows it.
TEST(EditHostOpening, AChangeReportedWhileTheWindowIsBuiltIsShown) {
  struct ChangingHost final : qorv::EditHost {
    void beginEdit() override {}
    void setGain(float value) override { gain = value; }
    void endEdit() override {}
    float getGain() const override {
      // The count rises before gainChanged() is called, so a read from inside that call gets the
      // new 0.75 instead of recursing. Testing the pointer first keeps reads made before the
      // editor is attached from using up the one staged change.
      if (editor != nullptr && reads++ == 0) {
        gain = 0.75f;
        editor->gainChanged();
        return 0.25f;  // what open() read just before the change
      }
      return gain;
    }
    qorv::editor::Editor* editor = nullptr;
    mutable float gain = 0.25f;
    mutable int reads = 0;
  } host;
  qorv::editor::Editor editor{host};
  // Attached only now, since the editor's constructor needs the host first.
  host.editor = &editor;
  ASSERT_TRUE(editor.open(nullptr));
  EXPECT_EQ(editor.getKnob()->getValue(), 0.75f);
  EXPECT_EQ(editor.getReadout()->getValue(), 0.75f);
}

TEST_F(EditHostTest, ClosingDuringADragEndsTheGesture) {
  ASSERT_TRUE(editor.open(nullptr));
  editor.getFrame()->onMouseDown(kTop, qorv::gui::kLButton);
  editor.close();
  // The press at the top had already set 0.5; close() adds only the missing end, so the host is
  // not left inside an open edit.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"begin", set(0.5f), "end"}));
  // The same when the host closes the editor from its idle call.
  host.calls.clear();
  host.onIdle = [this] { editor.close(); };
  ASSERT_TRUE(editor.open(nullptr));
  editor.getFrame()->onMouseDown(kCentre, qorv::gui::kLButton);
  // The idle call comes from within onMouseDown, so the editor is already closed when the press
  // returns.
  EXPECT_FALSE(editor.isOpen());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"begin", "end"}));
}

// A host may do more than close from its idle call: it may delete the
// editor too (a VST 2.4 host that closes the effect there). The gesture
// still ends, and nothing reaches the deleted editor afterwards.
TEST(EditHostLifetime, DeletedFromTheIdleCallDuringADrag) {
  // Declared before the editor and so still alive when the editor's destruction sends it the final
  // "end".
  RecordingEditHost host;
  auto editor = std::make_unique<qorv::editor::Editor>(host);
  ASSERT_TRUE(editor->open(nullptr));
  // Destroys the editor while its own frame's onMouseDown is still on the call stack; the code
  // that runs after the idle call must not touch the editor's members.
  host.onIdle = [&] { editor.reset(); };
  editor->getFrame()->onMouseDown(kCentre, qorv::gui::kLButton);
  EXPECT_EQ(editor, nullptr);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"begin", "end"}));
}

// ---- in an X server -------------------------------------------------------

namespace {

class EditHostWindowTest : public XWindowTest {
 protected:
  void closeEditor() override { editor.close(); }
  // What a host that polls the editor's connection does: wait until it is
  // readable, then idle.
  bool idleWhenReadable(const std::function<bool()>& done) {
    // Each wait lasts at most 100 ms, so done() is checked again even when no input comes, and a
    // failing test gives up after about five seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{editor.getConnectionFd(), POLLIN, 0};
      // Idles only on a readable connection: input that never showed there would leave the test
      // waiting until the deadline, as it would such a host.
      if (poll(&p, 1, 100) > 0) editor.idle();
      if (done()) return true;
    }
    return false;
  }

  RecordingEditHost host;
  qorv::editor::Editor editor{host};
};

}  // namespace

TEST_F(EditHostWindowTest, AChildOfTheParentWhoseConnectionTellsWhenInputWaits) {
  ASSERT_TRUE(editor.open(parentHandle()));
  const int fd = editor.getConnectionFd();
  ASSERT_GE(fd, 0);
  EXPECT_NE(fd, ConnectionNumber(display)) << "a connection of its own";
  ::Window child = 0;
  // A fatal assertion in a helper only leaves the helper; this wrapper stops the test too, before
  // child is used.
  ASSERT_NO_FATAL_FAILURE(expectEditorChild(&child));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(editor.getNativeWindow()), child);

  moveTo(static_cast<int>(kCentre.x), static_cast<int>(kCentre.y));
  button(4, true);  // the wheel, one notch up
  button(4, false);
  // Waits for three or more calls, not exactly three, so that a surplus call shows up in the
  // comparison below and not as a timeout.
  ASSERT_TRUE(idleWhenReadable([&] { return host.calls.size() >= 3; }));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"begin", set(0.1f), "end"}));
  editor.close();
  EXPECT_EQ(editor.getConnectionFd(), -1);
  EXPECT_EQ(editor.getNativeWindow(), nullptr);
}

TEST_F(EditHostWindowTest, AParentThatIsNoWindowIsRefused) {
  EXPECT_FALSE(editor.open(reinterpret_cast<void*>(0x7ffffff0)));
  EXPECT_FALSE(editor.isOpen());
  // After a refused open() the editor must behave as a closed one: both calls do nothing harmful,
  // and a later open() with a real parent succeeds.
  editor.idle();
  editor.gainChanged();
  EXPECT_TRUE(editor.open(parentHandle()));
}
