// What the kit's tests share: small bitmaps of their own, an effect that
// records its host calls, and an editor whose frame has no window.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "AEffGUIEditor.h"
#include "AudioEffect.h"
#include "CBitmap.h"
#include "CControl.h"
#include "CFrame.h"

namespace kittest {

// Resource ids of the test bitmaps.
enum : gui::int32 {
  kBottomUp = 1,  // 3 × 2, pixel (x, y) = patternAt(x, y)
  kTopDown = 2,   // the same, rows stored top-down
  kThirtyTwoBit = 3,
  kTruncated = 4,
  kBadHeader = 5,
  kFace = 10,    // 60 × 60 grey, its top-left pixel blue
  kHandle = 11,  // 10 × 10 white with a black 4 × 4 square at (3, 3)
};

gui::CColor patternAt(int x, int y);
constexpr gui::CColor kFaceGrey{100, 100, 100, 255};
constexpr gui::CColor kFaceCorner{0, 0, 200, 255};

// Installs the test bitmaps as the module's resources.
void installResources();

struct HostCall {
  vst::int32 opcode;
  vst::int32 index;
  float opt;
};

class TestEffect : public vst::AudioEffect {
 public:
  TestEffect();
  ~TestEffect() override;
  void masterIdle() override;
  std::vector<HostCall> calls;
  std::vector<HostCall> edits() const;  // begin / end of edits only
  std::function<void()> onIdle;         // runs when the kit gives the host idle time

 private:
  static vst::intptr record(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                            vst::intptr value, void* ptr, float opt);
};

class TestEditor : public gui::AEffGUIEditor, public gui::CControlListener {
 public:
  explicit TestEditor(vst::AudioEffect* effect) : gui::AEffGUIEditor(effect) {}
  ~TestEditor() override { close(); }

  // A frame without a window, of the given size.
  gui::CFrame* openHeadless(const gui::CRect& size);
  void close() override;

  void valueChanged(gui::CDrawContext*, gui::CControl* control) override;
  gui::int32 controlModifierClicked(gui::CDrawContext*, gui::CControl*, gui::int32) override {
    return modifierAnswer;
  }

  std::vector<float> changes;
  gui::int32 modifierAnswer = 0;
};

// An effect with its registered editor; the effect deletes the editor.
struct KitTest : ::testing::Test {
  void SetUp() override { installResources(); }
  std::unique_ptr<TestEffect> effect = std::make_unique<TestEffect>();
  TestEditor* editor = new TestEditor(effect.get());
};

}  // namespace kittest
