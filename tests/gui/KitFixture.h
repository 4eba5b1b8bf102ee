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
enum : qorv::gui::int32 {
  kBottomUp = 1,  // 3 × 2, pixel (x, y) = patternAt(x, y)
  kTopDown = 2,   // the same, rows stored top-down
  kThirtyTwoBit = 3,
  kTruncated = 4,
  kBadHeader = 5,
  kFace = 10,    // 60 × 60 grey, its top-left pixel blue
  kHandle = 11,  // 10 × 10 white with a black 4 × 4 square at (3, 3)
};

qorv::gui::CColor patternAt(int x, int y);
constexpr qorv::gui::CColor kFaceGrey{100, 100, 100, 255};
constexpr qorv::gui::CColor kFaceCorner{0, 0, 200, 255};

// Installs the test bitmaps as the module's resources.
void installResources();

struct HostCall {
  qorv::vst2::int32 opcode;
  qorv::vst2::int32 index;
  float opt;
};

class TestEffect : public qorv::vst2::AudioEffect {
 public:
  TestEffect();
  ~TestEffect() override;
  void masterIdle() override;
  std::vector<HostCall> calls;
  std::vector<HostCall> edits() const;  // begin / end of edits only
  std::function<void()> onIdle;         // runs when the kit gives the host idle time

 private:
  static qorv::vst2::intptr record(qorv::vst2::AEffect* effect, qorv::vst2::int32 opcode,
                                   qorv::vst2::int32 index, qorv::vst2::intptr value, void* ptr,
                                   float opt);
};

class TestEditor : public qorv::vst2::AEffGUIEditor, public qorv::gui::CControlListener {
 public:
  explicit TestEditor(qorv::vst2::AudioEffect* effect) : qorv::vst2::AEffGUIEditor(effect) {}
  ~TestEditor() override { close(); }

  // A frame without a window, of the given size.
  qorv::gui::CFrame* openHeadless(const qorv::gui::CRect& size);
  void close() override;

  void valueChanged(qorv::gui::CDrawContext*, qorv::gui::CControl* control) override;
  qorv::gui::int32 controlModifierClicked(qorv::gui::CDrawContext*, qorv::gui::CControl*,
                                          qorv::gui::int32) override {
    return modifierAnswer;
  }

  std::vector<float> changes;
  qorv::gui::int32 modifierAnswer = 0;
};

// An effect with its registered editor; the effect deletes the editor.
struct KitTest : ::testing::Test {
  void SetUp() override { installResources(); }
  std::unique_ptr<TestEffect> effect = std::make_unique<TestEffect>();
  TestEditor* editor = new TestEditor(effect.get());
};

}  // namespace kittest
