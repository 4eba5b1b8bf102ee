// SDEditor inside the effect, drawn without a window: its geometry, its
// read-out, and the exchange of Gain with the effect.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Artwork.h"
#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFrame.h"
#include "CKnob.h"
#include "CParamDisplay.h"
#include "FormatGainDb.h"
#include "Pictures.h"
#include "Resources.h"
#include "SurroundPlugin.h"
#include "vst2/Gui.h"

using namespace edtest;

namespace {

struct Call {
  qorv::vst2::int32 opcode;
  qorv::vst2::int32 index;
  float opt;
  float stored;  // Gain as the effect held it when the host heard of it
};
std::vector<Call> calls;
// The effect whose Gain recordingHost reads. While it is null, during the effect's construction
// and destruction, a call is recorded with -1 instead.
qorv::vst2::AudioEffect* current = nullptr;

qorv::vst2::intptr recordingHost(qorv::vst2::AEffect*, qorv::vst2::int32 opcode,
                                 qorv::vst2::int32 index, qorv::vst2::intptr, void*, float opt) {
  if (opcode == qorv::vst2::audioMasterVersion) return 2400;
  calls.push_back({opcode, index, opt, current != nullptr ? current->getParameter(2) : -1.0f});
  return 0;
}

struct EditorTest : ::testing::Test {
  // The member effect is built before this body runs, so what the plug-in asked during its
  // construction is already in calls and is dropped here. Tests then start from an empty list.
  EditorTest() {
    current = effect.get();
    calls.clear();
  }
  // This body runs before the member effect is destroyed, so a callback made during that
  // destruction no longer reads a parameter from it.
  ~EditorTest() override { current = nullptr; }

  qorv::vst2::SDEditor* editor() const {
    return static_cast<qorv::vst2::SDEditor*>(effect->getEditor());
  }

  // Needs an open editor, since getFrame is null while it is closed. The frame is drawn into
  // memory at the editor's full size, 135 by 215, and copied pixel by pixel for the picture
  // checks.
  Picture draw() const {
    qorv::gui::COffscreenContext context(135, 215);
    editor()->getFrame()->draw(&context);
    Picture p(135, 215);
    for (int y = 0; y < 215; ++y)
      for (int x = 0; x < 135; ++x) {
        const qorv::gui::CColor c = context.getPixel(x, y);
        p.at(x, y) = {c.red, c.green, c.blue};
      }
    return p;
  }

  std::unique_ptr<qorv::vst2::SurroundPlugin> effect =
      std::make_unique<qorv::vst2::SurroundPlugin>(recordingHost);
};

std::string gainText(float value) {
  char text[256];
  // The buffer starts out full of # so that a formatter counting on zeroed memory would show extra
  // characters after its text.
  std::memset(text, '#', sizeof text);
  qorv::editor::formatGainDb(value, text);
  return text;
}

}  // namespace

TEST(FormatGainDb, WholeDecibels) {
  struct Case {
    float value;
    const char* text;
  };
  // The texts follow value times 24, plus one half, cut toward zero. 0.0625 gives 1.5 + 0.5 = 2,
  // and 0.979 gives 23.996, so 23. Below zero the cut goes upward: -0.1 gives -2.4 + 0.5 = -1.9,
  // which reads -1. A value far outside the range of int ends at its lowest number.
  for (Case c :
       {Case{0.0f, "0 dB"}, Case{0.02f, "0 dB"}, Case{0.0625f, "2 dB"}, Case{0.5f, "12 dB"},
        Case{0.979f, "23 dB"}, Case{0.98f, "24 dB"}, Case{1.0f, "24 dB"}, Case{-0.1f, "-1 dB"},
        Case{1.5f, "36 dB"}, Case{-1e30f, "-2147483648 dB"}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(gainText(c.value), c.text);
  }
}

TEST(EmbeddedArtwork, EachResourceIsItsFileWithoutTheFileHeader) {
  for (auto [id, file] :
       {std::pair{128, "bg128.bmp"}, {129, "knob129.bmp"}, {130, "handle130.bmp"}}) {
    SCOPED_TRACE(id);
    std::ifstream in(std::string(QORV_ART_DIR) + "/" + file, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    // The later subtraction and the iterator offset both need more than the 14 bytes of the BMP
    // file header; a missing file gives an empty vector and stops here.
    ASSERT_GT(bytes.size(), 14u);
    const auto resource = qorv::gui::findResource(id);
    ASSERT_EQ(resource.size(), bytes.size() - 14);
    EXPECT_TRUE(std::equal(resource.begin(), resource.end(), bytes.begin() + 14));
  }
  // An unknown id gives an empty resource rather than an error.
  EXPECT_TRUE(qorv::gui::findResource(131).empty());
}

TEST_F(EditorTest, BeforeTheFirstOpen) {
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(effect->getAeffect()->flags,
            qorv::vst2::effFlagsHasEditor | qorv::vst2::effFlagsCanReplacing);
  qorv::vst2::ERect* rect = nullptr;
  ASSERT_TRUE(editor()->getRect(&rect));
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, 215);
  EXPECT_EQ(rect->right, 135);
  effect->setParameter(2, 0.5f);
  EXPECT_EQ(editor()->getKnob(), nullptr);
  EXPECT_EQ(editor()->getReadout(), nullptr);
  EXPECT_EQ(editor()->getBackgroundBitmap()->getNbReference(), 1);
}

TEST_F(EditorTest, TheWindowForEachGain) {
  struct Case {
    float gain;
    int handleX, handleY;
  };
  // The knob's centre is 67, 107 and the handle sits about 23 pixels from it. At 0.5 it is
  // straight up, 107 - 23 = 84. At both ends it is 45 degrees below the horizontal, where 23 *
  // 0.707 is about 16: 51, 123 on the left and 83, 123 on the right.
  for (Case c : {Case{0.0f, 51, 123}, Case{0.5f, 67, 84}, Case{1.0f, 83, 123}}) {
    SCOPED_TRACE(c.gain);
    effect->setParameter(2, c.gain);
    ASSERT_TRUE(editor()->open(nullptr));
    const qorv::gui::CRect knob = editor()->getKnob()->getViewSize();
    EXPECT_EQ(knob, qorv::gui::CRect(37, 77, 97, 137));
    EXPECT_EQ(editor()->getReadout()->getViewSize(), qorv::gui::CRect(47, 142, 87, 156));
    expectEditorPicture(draw(), c.handleX, c.handleY);
    editor()->close();
  }
}

TEST_F(EditorTest, ReadoutTextForEveryWholeDecibel) {
  ASSERT_TRUE(editor()->open(nullptr));
  std::vector<Rgb> previous;
  for (int db = 0; db <= 24; ++db) {
    SCOPED_TRACE(db);
    effect->setParameter(2, static_cast<float>(db) / 24.0f);
    const Picture window = draw();
    // The search takes in the whole strip below the knob, not just the read-out, so text spilling
    // out of its rectangle is found. The limits below are that rectangle, 47 to 87 and 142 to 156,
    // with right and bottom exclusive.
    const Ink text = inkIn(window, Area{0, 137, 135, 215});
    ASSERT_GT(text.pixels, 10);
    EXPECT_GE(text.left, 47);
    EXPECT_LE(text.right, 86);
    EXPECT_GE(text.top, 142);
    EXPECT_LE(text.bottom, 155);
    std::vector<Rgb> readout;
    for (int y = kReadoutArea.top; y < kReadoutArea.bottom; ++y)
      for (int x = kReadoutArea.left; x < kReadoutArea.right; ++x)
        readout.push_back(window.at(x, y));
    // Only neighbouring values are compared; at 0 dB previous is still empty and the check passes
    // by itself.
    EXPECT_NE(readout, previous) << "each decibel reads differently";
    previous = readout;
  }
}

TEST_F(EditorTest, SetParameterMovesTheControlsOnlyForGainAndOnlyWhileOpen) {
  ASSERT_TRUE(editor()->open(nullptr));
  effect->setParameter(2, 0.5f);
  EXPECT_EQ(editor()->getKnob()->getValue(), 0.5f);
  EXPECT_EQ(editor()->getReadout()->getValue(), 0.5f);
  EXPECT_TRUE(editor()->getKnob()->isDirty());
  // Drawing clears the dirty mark left by the Gain change, so the check below can tell whether
  // index 0 set it again.
  draw();
  effect->setParameter(0, 0.7f);
  EXPECT_EQ(editor()->getKnob()->getValue(), 0.5f);
  EXPECT_FALSE(editor()->getKnob()->isDirty());
  editor()->close();
  // Closed: nothing is touched, and the next open reads the effect.
  effect->setParameter(2, 1.0f);
  ASSERT_TRUE(editor()->open(nullptr));
  EXPECT_EQ(editor()->getKnob()->getValue(), 1.0f);
  EXPECT_EQ(editor()->getReadout()->getValue(), 1.0f);
  expectEditorPicture(draw(), 83, 123);
  EXPECT_TRUE(calls.empty()) << "changes made by the host are not reported back";
}

TEST_F(EditorTest, EachOpenBuildsNewControlsOverTheSameBackground) {
  qorv::gui::CBitmap* background = editor()->getBackgroundBitmap();
  ASSERT_TRUE(editor()->open(nullptr));
  // One reference is the editor's own and lasts as long as the editor does; the other belongs to
  // the frame and goes when the window closes.
  EXPECT_EQ(background->getNbReference(), 2);
  EXPECT_EQ(editor()->getFrame()->getBackground(), background);
  EXPECT_EQ(editor()->getFrame()->getNbViews(), 2);
  EXPECT_EQ(editor()->getKnob()->getHandle()->getNbReference(), 1) << "the knob owns it alone";
  editor()->close();
  EXPECT_EQ(editor()->getFrame(), nullptr);
  EXPECT_EQ(background->getNbReference(), 1);
  ASSERT_TRUE(editor()->open(nullptr));
  EXPECT_EQ(editor()->getBackgroundBitmap(), background);
  // A second open without a close replaces the window.
  ASSERT_TRUE(editor()->open(nullptr));
  EXPECT_EQ(background->getNbReference(), 2);
  editor()->close();
  // Closing twice must not release the background twice, or the count below would be off.
  editor()->close();
  EXPECT_EQ(background->getNbReference(), 1);
}

TEST_F(EditorTest, CtrlClickReportsTheNewValueAfterStoringIt) {
  // Starting away from 0.5 makes the jump visible.
  effect->setParameter(2, 0.9f);
  ASSERT_TRUE(editor()->open(nullptr));
  editor()->getFrame()->onMouseDown(qorv::gui::CPoint{67, 100},
                                    qorv::gui::kLButton | qorv::gui::kControl);
  EXPECT_EQ(effect->getParameter(2), 0.5f);
  EXPECT_EQ(editor()->getReadout()->getValue(), 0.5f);
  // Idle requests may come between the edits, so they are left out before counting.
  std::vector<Call> edits;
  for (const Call& c : calls)
    if (c.opcode != qorv::vst2::audioMasterIdle) edits.push_back(c);
  ASSERT_EQ(edits.size(), 3u);
  EXPECT_EQ(edits[0].opcode, qorv::vst2::audioMasterBeginEdit);
  EXPECT_EQ(edits[1].opcode, qorv::vst2::audioMasterAutomate);
  EXPECT_EQ(edits[1].opt, 0.5f);
  // Gain already held the new value when the host heard of it, so a host that reads the parameter
  // back from inside automate sees the same number.
  EXPECT_EQ(edits[1].stored, 0.5f);
  EXPECT_EQ(edits[2].opcode, qorv::vst2::audioMasterEndEdit);
  for (const Call& c : edits) EXPECT_EQ(c.index, 2);
  expectEditorPicture(draw(), 67, 84);
}

TEST_F(EditorTest, ValueChangedFromAnotherControlIsIgnored) {
  ASSERT_TRUE(editor()->open(nullptr));
  qorv::editor::Editor& view = editor()->getView();
  // This knob shares the editor's listener but is not the editor's own. If valueChanged went by
  // the listener alone, 0.75 would reach Gain, which has to stay at its initial 0.
  qorv::gui::CKnob* other = new qorv::gui::CKnob(
      qorv::gui::CRect(0, 0, 10, 10), view.getKnob()->getListener(), 1, nullptr, nullptr, {});
  other->setValue(0.75f);
  view.valueChanged(nullptr, other);
  EXPECT_EQ(effect->getParameter(2), 0.0f);
  EXPECT_TRUE(calls.empty());
  // The knob was never added to a frame, so the test gives up the reference itself.
  other->forget();
}

TEST_F(EditorTest, TheEffectGoesWithItsWindowOpen) {
  ASSERT_TRUE(editor()->open(nullptr));
  effect.reset();  // the host should have closed the editor first; nothing is left behind
}
