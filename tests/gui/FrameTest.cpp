// The frame: its window or none, drawing order, redraw bookkeeping and
// ownership of its views.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "CDrawContext.h"
#include "CKnob.h"
#include "CParamDisplay.h"
#include "KitFixture.h"

using namespace qorv::gui;
using namespace kittest;

namespace {

using FrameTest = KitTest;

#if !defined(_WIN32)
// Sets or clears DISPLAY for the life of the object.
class DisplayVariable {
 public:
  // Copies the old value before changing the variable, since setenv or unsetenv may invalidate the
  // pointer getenv returned. A null value unsets the variable.
  explicit DisplayVariable(const char* value) {
    if (const char* old = std::getenv("DISPLAY")) saved = old, hadValue = true;
    if (value != nullptr)
      setenv("DISPLAY", value, 1);
    else
      unsetenv("DISPLAY");
  }
  // hadValue tells a variable that was unset from one that was set but empty, so either state
  // comes back as it was.
  ~DisplayVariable() {
    if (hadValue)
      setenv("DISPLAY", saved.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

 private:
  std::string saved;
  bool hadValue = false;
};
#endif

// Formats to one decimal, at most 16 bytes with the terminator: 0.5 gives "v0.5".
void halfUp(float value, char* text) {
  std::snprintf(text, 16, "v%.1f", static_cast<double>(value));
}

}  // namespace

#if !defined(_WIN32)
// Without a parent a frame is valid but has no window. With one it needs a display, and failure
// shows in isValid, so the object still has to be destroyed.
TEST_F(FrameTest, AWindowNeedsADisplay) {
  CFrame* headless = new CFrame(CRect(0, 0, 10, 10), nullptr, editor);
  EXPECT_TRUE(headless->isValid());
  EXPECT_FALSE(headless->hasWindow());
  CFrame::destroy(headless);

  for (const char* display : {static_cast<const char*>(nullptr), ":9999"}) {
    SCOPED_TRACE(display ? display : "unset");
    // Lives for one pass of the loop, so the variable is restored before the next case sets it.
    DisplayVariable variable(display);
    CFrame* frame = new CFrame(CRect(0, 0, 10, 10), reinterpret_cast<void*>(0x1234), editor);
    EXPECT_FALSE(frame->isValid());
    CFrame::destroy(frame);
  }
}
#else
// The parent handle is a made-up number rather than a real window, so the frame must report itself
// invalid.
TEST_F(FrameTest, AWindowNeedsAParentWindow) {
  CFrame* frame = new CFrame(CRect(0, 0, 10, 10), reinterpret_cast<void*>(0x1234), editor);
  EXPECT_FALSE(frame->isValid());
  CFrame::destroy(frame);
}
#endif

TEST_F(FrameTest, ViewsDrawInTheOrderAddedOverTheBackground) {
  CFrame* frame = editor->openHeadless(CRect(0, 0, 60, 60));
  CBitmap* face = new CBitmap(kFace);
  // The frame takes a reference of its own, which is why the test still drops the one from new at
  // the end.
  frame->setBackground(face);
  CParamDisplay* opaque = new CParamDisplay(CRect(0, 0, 20, 20), nullptr, kNoFrame);
  opaque->setBackColor(CColor{0, 0, 255, 255});
  // An empty string keeps text off the pixels sampled below, leaving only the back colours.
  opaque->setStringConvert([](float, char* text) { text[0] = 0; });
  CParamDisplay* cover = new CParamDisplay(CRect(10, 0, 30, 20), nullptr, kNoFrame);
  cover->setBackColor(CColor{255, 0, 0, 255});
  cover->setStringConvert([](float, char* text) { text[0] = 0; });
  frame->addView(opaque);
  frame->addView(cover);
  COffscreenContext context(60, 60);
  frame->draw(&context);
  // The views overlap from x = 10 to 20. At 5 only the first is there, at 15 the later one must
  // win, and 35 lies beyond both, where the background shows.
  EXPECT_EQ(context.getPixel(5, 5), (CColor{0, 0, 255, 255}));
  EXPECT_EQ(context.getPixel(15, 5), (CColor{255, 0, 0, 255}));
  EXPECT_EQ(context.getPixel(35, 5), kFaceGrey);
  EXPECT_EQ(context.getPixel(5, 35), kFaceGrey);
  face->forget();
}

TEST_F(FrameTest, AControlIsRedrawnWhenItsValueChanged) {
  CFrame* frame = editor->openHeadless(CRect(0, 0, 60, 60));
  CKnob* knob = new CKnob(CRect(0, 0, 60, 60), editor, 2, nullptr, nullptr, CPoint{});
  frame->addView(knob);
  EXPECT_TRUE(knob->isDirty()) << "never drawn";
  COffscreenContext context(60, 60);
  frame->draw(&context);
  EXPECT_FALSE(knob->isDirty());
  // The knob already stands at 0, so setting 0 again must not ask for a redraw.
  knob->setValue(0.0f);
  EXPECT_FALSE(knob->isDirty()) << "the same value";
  knob->setValue(0.25f);
  EXPECT_TRUE(knob->isDirty());
  frame->draw(&context);
  EXPECT_FALSE(knob->isDirty());
  // Marks the knob for redrawing with no change of value.
  knob->setDirty(true);
  EXPECT_TRUE(knob->isDirty());
}

TEST_F(FrameTest, DestroyingTheFrameReleasesItsViewsAndBackground) {
  static int deleted = 0;
  struct Counted : CView {
    Counted() : CView(CRect(0, 0, 5, 5)) {}
    ~Counted() override { ++deleted; }
  };
  deleted = 0;
  CBitmap* background = new CBitmap(kFace);
  CFrame* frame = editor->openHeadless(CRect(0, 0, 60, 60));
  frame->setBackground(background);
  // One reference is the test's and one the frame's.
  EXPECT_EQ(background->getNbReference(), 2);
  // The views go in straight from new and the test keeps no pointer to them: the frame takes over
  // that first reference, and deleting them is left to it.
  frame->addView(new Counted);
  frame->addView(new Counted);
  // Closing the editor destroys the frame, so the frame pointer must not be used after this. The
  // background survives on the test's own reference.
  editor->close();
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(background->getNbReference(), 1);
  background->forget();
}

TEST_F(FrameTest, ParamDisplayTextStaysInsideItsRectangle) {
  CFrame* frame = editor->openHeadless(CRect(0, 0, 100, 40));
  CParamDisplay* display = new CParamDisplay(CRect(30, 10, 70, 24), nullptr, kHorizontal);
  // With both the back and the text's ground transparent, the context stays black except where
  // glyphs land, so a pixel that is not black counts as ink.
  display->setTransparency(true);
  display->setTextTransparency(true);
  display->setFontColor(kWhiteCColor);
  frame->addView(display);
  // The casts give the function and the lambda one type, which the braced list needs. The first
  // text is short; the second is sixteen wide letters for a rectangle 40 pixels across, to press
  // against its edges.
  for (auto convert : {static_cast<CParamDisplay::StringConvert>(halfUp),
                       static_cast<CParamDisplay::StringConvert>(
                           [](float, char* text) { std::strcpy(text, "WWWWWWWWWWWWWWWW"); })}) {
    display->setStringConvert(convert);
    display->setValue(0.5f);
    // A new context for each text keeps the ink of the first out of the count for the second.
    COffscreenContext context(100, 40);
    frame->draw(&context);
    int ink = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 100; ++x) {
        if (context.getPixel(x, y) == kBlackCColor) continue;
        ++ink;
        ASSERT_TRUE(display->getViewSize().pointInside(CPoint{x, y})) << x << ", " << y;
      }
    // Without this the test would also pass if no text were drawn at all.
    EXPECT_GT(ink, 10);
  }
}
