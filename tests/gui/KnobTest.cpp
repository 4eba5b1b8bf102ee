// The knob: where its handle sits, and each way the user turns it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CDrawContext.h"
#include "CKnob.h"
#include "KitFixture.h"

using namespace qorv::gui;
using namespace kittest;

namespace {

// A 60 × 60 knob at the editor's place in a 135 × 215 frame.
struct KnobTest : KitTest {
  void SetUp() override {
    KitTest::SetUp();
    frame = editor->openHeadless(CRect(0, 0, 135, 215));
    CBitmap* face = new CBitmap(kFace);
    CBitmap* handle = new CBitmap(kHandle);
    knob = new CKnob(CRect(37, 77, 97, 137), editor, 2, face, handle, CPoint{0, 0});
    face->forget();
    handle->forget();
    frame->addView(knob);
  }

  // begin … end of edit for index 2, nothing else, in that order.
  void expectOneGesture() {
    // A failed ASSERT only leaves this helper: the size check guards the indexing below, but the
    // calling test runs on.
    const auto edits = effect->edits();
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].opcode, qorv::vst2::audioMasterBeginEdit);
    EXPECT_EQ(edits[1].opcode, qorv::vst2::audioMasterEndEdit);
    EXPECT_EQ(edits[0].index, 2);
    EXPECT_EQ(edits[1].index, 2);
  }

  // Presses at the first point, moves through the rest with the button held and releases at the
  // last. The path must hold at least one point.
  void drag(std::initializer_list<CPoint> path) {
    auto point = path.begin();
    frame->onMouseDown(*point, kLButton);
    for (++point; point != path.end(); ++point) frame->onMouseMoved(*point, kLButton);
    frame->onMouseUp(*(path.end() - 1), 0);
  }

  CFrame* frame = nullptr;
  CKnob* knob = nullptr;
};

// The knob's centre is (37 + 30, 77 + 30) = (67, 107). kTop lies 27 pixels above it, at 90°, and
// kRight 27 to its right, at 0°.
constexpr CPoint kTop{67, 80};
constexpr CPoint kRight{94, 107};
constexpr CPoint kCentre{67, 107};

}  // namespace

// The 10-pixel handle gives an inset of int(10 / 2.0 + 2.5) = 7 and so a radius of 30 - 7 = 23.
// Value 0 sits at 225° and the full range is 270° clockwise: 0.25 is at 157.5°, where x = 30 -
// 21.2 and y = 30 - 8.8 round to (9, 21). Values outside 0 to 1 are clamped and NaN counts as 0.
TEST_F(KnobTest, HandleCentreOnRadius23) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    CPoint centre;
  };
  for (Case c :
       {Case{0.0f, {14, 46}}, Case{0.5f, {30, 7}}, Case{1.0f, {46, 46}}, Case{0.25f, {9, 21}},
        Case{0.75f, {51, 21}}, Case{-0.5f, {14, 46}}, Case{1.5f, {46, 46}}, Case{nan, {14, 46}}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(knob->handleCentre(c.value), c.centre);
  }
  // Without a handle bitmap the inset is int(0 / 2.0 + 2.5) = 2.
  CKnob* bare = new CKnob(CRect(0, 0, 60, 60), nullptr, 0, nullptr, nullptr, CPoint{});
  EXPECT_EQ(bare->handleCentre(0.5f), (CPoint{30, 2}));
  bare->forget();
}

TEST_F(KnobTest, DrawsTheFaceAndTheHandleWithoutItsWhite) {
  for (float value : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(value);
    knob->setValue(value);
    COffscreenContext context(135, 215);
    frame->draw(&context);
    const CPoint c = knob->handleCentre(value);
    double sumX = 0, sumY = 0;
    int dark = 0;
    for (int y = 77; y < 137; ++y)
      for (int x = 37; x < 97; ++x) {
        const CColor seen = context.getPixel(x, y);
        if (seen == kBlackCColor) {
          // Half a pixel is added because pixel x spans x to x + 1. At 0.5 the black columns are
          // 65 to 68, whose mean of 66.5 becomes 67 = 37 + 30.
          sumX += x + 0.5;
          sumY += y + 0.5;
          ++dark;
        } else {
          // White left over from the handle would fail here, and the blue corner shows that the
          // face is neither shifted nor flipped.
          ASSERT_EQ(seen, x == 37 && y == 77 ? kFaceCorner : kFaceGrey) << x << ", " << y;
        }
      }
    ASSERT_EQ(dark, 16);
    EXPECT_DOUBLE_EQ(sumX / dark, 37 + c.x);
    EXPECT_DOUBLE_EQ(sumY / dark, 77 + c.y);
    EXPECT_FALSE(knob->isDirty());
  }
}

TEST_F(KnobTest, CircularDragFollowsTheAngleAndStopsAtTheEnds) {
  // Grabbed at the top (0.5), turned to the right (0°), then on through the
  // gap under the knob and up its left side: it stays at the end.
  drag({kTop, kRight, {67, 135}, {45, 128}, {40, 110}, {50, 90}});
  // Six points give three changes: (225 - 90) / 270 = 0.5 at the top, (225 - 0) / 270 at the
  // right, then 1. The later points leave the value at 1 and are not reported again.
  ASSERT_EQ(editor->changes.size(), 3u);
  EXPECT_FLOAT_EQ(editor->changes[0], 0.5f);
  EXPECT_FLOAT_EQ(editor->changes[1], 225.0f / 270.0f);
  EXPECT_FLOAT_EQ(editor->changes[2], 1.0f);
  EXPECT_EQ(knob->getValue(), 1.0f);
  expectOneGesture();
  EXPECT_GE(knob->getValue(), 0.0f);
  // While the mouse was held the host was given idle time.
  int idles = 0;
  for (const HostCall& c : effect->calls) idles += c.opcode == qorv::vst2::audioMasterIdle ? 1 : 0;
  EXPECT_GE(idles, 5);
}

TEST_F(KnobTest, AnUnknownKnobModeIsCircular) {
  editor->setKnobMode(7);
  drag({kTop, kRight});
  ASSERT_EQ(editor->changes.size(), 2u);
  EXPECT_FLOAT_EQ(editor->changes[0], 0.5f);
  EXPECT_FLOAT_EQ(editor->changes[1], 225.0f / 270.0f);
}

TEST_F(KnobTest, RelativeCircularModeTurnsFromTheValue) {
  editor->setKnobMode(kRelativCircularMode);
  knob->setValue(0.2f);
  drag({kTop, kRight});  // a quarter turn clockwise
  // Only the angle turned counts: 0.2 + 90 / 270 is about 0.533, where the circular mode gives
  // 0.833 for the same end point.
  EXPECT_NEAR(knob->getValue(), 0.2f + 90.0f / 270.0f, 1e-6);
  expectOneGesture();
}

TEST_F(KnobTest, LinearModeFollowsTheTravel) {
  editor->setKnobMode(kLinearMode);
  knob->setValue(0.2f);
  drag({kCentre, {67, 57}, {117, 57}});
  ASSERT_EQ(editor->changes.size(), 2u);
  // 50 pixels up add 0.25 and 50 to the right add another 0.25, so 200 pixels cover the whole
  // range. The press alone reports nothing.
  EXPECT_NEAR(editor->changes[0], 0.45f, 1e-6);
  EXPECT_NEAR(editor->changes[1], 0.7f, 1e-6);
  drag({kCentre, {67, -500}});
  EXPECT_EQ(knob->getValue(), 1.0f);
}

TEST_F(KnobTest, WheelAndArrowKeysStepByTheWheelIncrement) {
  struct Case {
    const char* what;
    std::function<bool()> act;
    float from, to;
  };
  CKeyCode up{0, kKeyUp, 0}, right{0, kKeyRight, 0};
  CKeyCode down{0, kKeyDown, 0}, left{0, kKeyLeft, 0};
  const Case cases[] = {
      {"wheel up", [&] { return frame->onWheel(kCentre, 1.0f, 0); }, 0.0f, 0.1f},
      {"wheel down three", [&] { return frame->onWheel(kCentre, -3.0f, 0); }, 0.5f, 0.2f},
      {"wheel past the end", [&] { return frame->onWheel(kCentre, -3.0f, 0); }, 0.1f, 0.0f},
      {"up", [&] { return frame->onKeyDown(up); }, 0.5f, 0.6f},
      {"right", [&] { return frame->onKeyDown(right); }, 0.95f, 1.0f},
      {"down", [&] { return frame->onKeyDown(down); }, 0.5f, 0.4f},
      {"left", [&] { return frame->onKeyDown(left); }, 0.5f, 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    knob->setValue(c.from);
    // Calls pile up over the cases; without this the second case would find four edits instead of
    // two.
    effect->calls.clear();
    EXPECT_TRUE(c.act());
    EXPECT_NEAR(knob->getValue(), c.to, 1e-6);
    expectOneGesture();
  }
  // Other keys, and the wheel outside the knob, are not the knob's.
  knob->setValue(0.5f);
  effect->calls.clear();
  CKeyCode enter{0, kKeyNone, 0}, letter{'a', kKeyNone, 0};  // enter: a key with no kit name
  EXPECT_FALSE(frame->onKeyDown(enter));
  EXPECT_FALSE(frame->onKeyDown(letter));
  EXPECT_FALSE(frame->onKeyUp(letter));
  EXPECT_TRUE(frame->onKeyUp(up)) << "the release of a key the knob used";
  EXPECT_FALSE(frame->onWheel(CPoint{5, 5}, 1.0f, 0));
  EXPECT_TRUE(effect->calls.empty());
  EXPECT_EQ(knob->getValue(), 0.5f);
}

TEST_F(KnobTest, CtrlClickSetsTheDefault) {
  knob->setValue(0.9f);
  frame->onMouseDown(kRight, kLButton | kControl);
  frame->onMouseMoved(kTop, kLButton | kControl);  // no drag follows
  frame->onMouseUp(kTop, 0);
  EXPECT_EQ(knob->getValue(), 0.5f);
  // A plain drag over these points would also end at 0.5, but by way of 0.833; the single change
  // shows that the press set the default at once.
  ASSERT_EQ(editor->changes.size(), 1u);
  expectOneGesture();
}

TEST_F(KnobTest, AListenerCanTakeAModifierClick) {
  editor->modifierAnswer = 1;
  knob->setValue(0.9f);
  frame->onMouseDown(kRight, kLButton | kControl);
  frame->onMouseUp(kRight, 0);
  EXPECT_EQ(knob->getValue(), 0.9f);
  EXPECT_TRUE(effect->edits().empty());
}

TEST_F(KnobTest, ClosingDuringADragEndsTheGesture) {
  frame->onMouseDown(kTop, kLButton);
  editor->close();
  // The close destroyed the frame with the knob in it, so from here on only the effect's records
  // may be looked at.
  expectOneGesture();
}

TEST_F(KnobTest, AHostThatClosesTheEditorFromItsIdleCall) {
  // The frame goes once the move that led there has been handled.
  effect->onIdle = [this] { editor->close(); };
  frame->onMouseDown(kTop, kLButton);
  EXPECT_EQ(editor->getFrame(), nullptr);
  effect->onIdle = nullptr;
  expectOneGesture();
}
