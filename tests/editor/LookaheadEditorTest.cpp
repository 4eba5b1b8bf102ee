// Qorv Lookahead's editor over a LookaheadEditHost of the test's own,
// without a window: its knobs' gestures reach the host's Gain and Ceiling
// calls, the meters draw the heights of the readings the host hands them,
// a click resets the holds, and sizes keep to 1x … 3x of the base.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "CDrawContext.h"
#include "CFrame.h"
#include "CKnob.h"
#include "LookaheadEditor.h"

namespace {

using qorv::editor::LookaheadEditor;

struct FakeHost final : qorv::LookaheadEditHost {
  void beginEdit() override { calls.push_back("begin gain"); }
  void setGain(float v) override {
    gain = v;
    calls.push_back("gain");
  }
  void endEdit() override { calls.push_back("end gain"); }
  float getGain() const override { return gain; }
  void beginCeilingEdit() override { calls.push_back("begin ceiling"); }
  void setCeiling(float v) override {
    ceiling = v;
    calls.push_back("ceiling");
  }
  void endCeilingEdit() override { calls.push_back("end ceiling"); }
  float getCeiling() const override { return ceiling; }
  double getLatencyMs() const override { return 93.5; }
  qorv::EditMeter takeMeter(int channel) override {
    return meters[static_cast<std::size_t>(channel)];
  }
  float gain = 0.0f;
  float ceiling = 50.0f / 61.0f;
  std::vector<std::string> calls;
  std::array<qorv::EditMeter, 6> meters{};
};

TEST(LookaheadEditor, KnobsWriteGainAndCeilingThroughTheHost) {
  FakeHost host;
  LookaheadEditor editor(host);
  ASSERT_TRUE(editor.open(nullptr));
  qorv::gui::CFrame* frame = editor.getFrame();
  // A wheel step on the Ceiling knob: one tenth of a decibel, inside a
  // gesture.
  const qorv::gui::CRect c = editor.getCeilingKnob()->getViewSize();
  frame->onWheel({(c.left + c.right) / 2, (c.top + c.bottom) / 2}, 1.0f, 0);
  EXPECT_FLOAT_EQ(host.ceiling, 51.0f / 61.0f);
  // A drag up on the Gain knob raises Gain.
  const qorv::gui::CRect g = editor.getGainKnob()->getViewSize();
  const qorv::gui::CPoint centre{(g.left + g.right) / 2, (g.top + g.bottom) / 2};
  // Circular mode: pressed at nine o'clock, dragged round to twelve.
  frame->onMouseDown({g.left + 4, centre.y}, qorv::gui::kLButton);
  frame->onMouseMoved({centre.x, g.top + 4}, qorv::gui::kLButton);
  frame->onMouseUp({centre.x, g.top + 4}, qorv::gui::kLButton);
  EXPECT_GT(host.gain, 0.0f);
  EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "begin ceiling"), host.calls.end());
  EXPECT_EQ(host.calls.back(), "end gain");
  // Host changes move the knobs and say nothing back.
  host.calls.clear();
  host.gain = 0.5f;
  host.ceiling = 1.0f;
  editor.parameterChanged();
  EXPECT_EQ(editor.getGainKnob()->getValue(), 0.5f);
  EXPECT_EQ(editor.getCeilingKnob()->getValue(), 1.0f);
  EXPECT_TRUE(host.calls.empty());
}

TEST(LookaheadEditor, MetersDrawTheirReadingsAndAClickResetsTheHold) {
  FakeHost host;
  LookaheadEditor editor(host);
  ASSERT_TRUE(editor.open(nullptr));
  host.meters[0] = {-12.0f, 0.5f};   // half the reduction range; -6 dBTP
  host.meters[2] = {-6.0f, 0.125f};  // a quarter; -18 dBTP
  editor.refreshMeters();
  host.meters[0] = {-3.0f, 0.25f};
  editor.refreshMeters();
  qorv::editor::MeterView* m = editor.getMeter(0);
  EXPECT_EQ(m->held().reductionDb, -12.0f);
  EXPECT_EQ(m->held().truePeak, 0.5f);
  qorv::gui::COffscreenContext picture(LookaheadEditor::kBaseWidth, LookaheadEditor::kBaseHeight);
  editor.getFrame()->draw(&picture);
  for (int ch : {0, 2}) {
    const qorv::gui::CRect r = editor.getMeter(ch)->getViewSize();
    const float depth = ch == 0 ? 3.0f : 6.0f;
    const int reduction = static_cast<int>(std::lround(depth / 24.0f * r.height()));
    // Orange down to the reduction, then the well.
    const qorv::gui::CColor above = picture.getPixel(r.left + 4, r.top + reduction - 2);
    const qorv::gui::CColor below = picture.getPixel(r.left + 4, r.top + reduction + 3);
    EXPECT_EQ(above.red, 236) << ch;
    EXPECT_EQ(below.red, 18) << ch;
    const int peak = qorv::editor::peakHeight(ch == 0 ? 0.25f : 0.125f, r.height());
    EXPECT_EQ(peak, static_cast<int>(std::lround(
                        (48.0 + 20.0 * std::log10(ch == 0 ? 0.25 : 0.125)) / 48.0 * r.height())));
    EXPECT_EQ(picture.getPixel(r.right - 4, r.bottom - peak + 3).green, 200) << ch;
    EXPECT_EQ(picture.getPixel(r.right - 4, r.bottom - peak - 4).green, 19) << ch;
  }
  // A click on the meter: the holds come down to what it shows.
  const qorv::gui::CRect r = m->getViewSize();
  editor.getFrame()->onMouseDown({r.left + 3, r.top + 3}, qorv::gui::kLButton);
  editor.getFrame()->onMouseUp({r.left + 3, r.top + 3}, qorv::gui::kLButton);
  EXPECT_EQ(m->held().reductionDb, -3.0f);
  EXPECT_EQ(m->held().truePeak, 0.25f);
}

TEST(LookaheadEditor, SizesKeepTheAspectAndTheLimits) {
  struct Case {
    int width, height;
    double scale;
  } const cases[] = {{330, 215, 1.0}, {660, 430, 2.0},   {660, 1000, 2.0},
                     {100, 100, 1.0}, {5000, 5000, 3.0}, {495, 322, 322.0 / 215.0}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(LookaheadEditor::scaleForSize(c.width, c.height), c.scale)
        << c.width << "x" << c.height;
  FakeHost host;
  LookaheadEditor editor(host);
  EXPECT_TRUE(editor.setScale(2.0));
  EXPECT_EQ(editor.getWidth(), 660);
  EXPECT_EQ(editor.getHeight(), 430);
  // Beyond the limits: bounded; zero refused.
  EXPECT_TRUE(editor.setScale(3.5));
  EXPECT_EQ(editor.getScale(), 3.0);
  EXPECT_FALSE(editor.setScale(0.0));
  EXPECT_EQ(editor.getScale(), 3.0);
}

TEST(LookaheadEditor, OpensAndClosesTwoHundredTimes) {
  FakeHost host;
  LookaheadEditor editor(host);
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(editor.open(nullptr)) << i;
    editor.refreshMeters();
    editor.close();
  }
  EXPECT_FALSE(editor.isOpen());
}

}  // namespace
