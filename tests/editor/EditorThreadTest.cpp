// The host changes Gain from another thread (its audio thread, say) while
// the user-interface thread opens, draws and closes the editor: through the
// VST 2.4 effect, and straight into the format-neutral editor.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "CDrawContext.h"
#include "CFrame.h"
#include "CKnob.h"
#include "EditHost.h"
#include "Editor.h"
#include "SurroundPlugin.h"
#include "vst2/Gui.h"

// While the threads overlap, only the result of open is checked, because the value on the knob
// depends on timing. The exact check waits until the second thread has ended.
TEST(EditorThreads, SetParameterWhileTheWindowOpensAndCloses) {
  auto effect = std::make_unique<qorv::vst2::SurroundPlugin>(nullptr);
  auto* editor = static_cast<qorv::vst2::SDEditor*>(effect->getEditor());
  std::atomic<bool> done{false};
  std::thread automation([&] {
    // Even rounds write Gain and odd ones index 0, so changes that move the controls and changes
    // that do not both meet a window being built or torn down. The values run from 0 to 1 in steps
    // of 1/24.
    for (int i = 0; !done.load(std::memory_order_relaxed); ++i)
      effect->setParameter(i % 2 == 0 ? 2 : 0, static_cast<float>(i % 25) / 24.0f);
  });
  qorv::gui::COffscreenContext context(135, 215);
  for (int cycle = 0; cycle < 3000; ++cycle) {
    ASSERT_TRUE(editor->open(nullptr));
    if (cycle % 10 == 0) editor->getFrame()->draw(&context);
    editor->idle();
    editor->close();
  }
  done = true;
  // Without the join a late write could replace the 0.25 set below.
  automation.join();
  // The controls still follow the effect afterwards.
  ASSERT_TRUE(editor->open(nullptr));
  effect->setParameter(2, 0.25f);
  EXPECT_EQ(editor->getKnob()->getValue(), 0.25f);
  editor->close();
}

TEST(EditorThreads, GainChangedWhileTheWindowOpensAndCloses) {
  // Gain is atomic because both threads use it: one stores it while the editor reads it through
  // getGain. The host is declared before the editor and so outlives it.
  struct Host final : qorv::EditHost {
    void beginEdit() override {}
    void setGain(float) override {}
    void endEdit() override {}
    float getGain() const override { return gain.load(std::memory_order_relaxed); }
    std::atomic<float> gain{0.0f};
  } host;
  qorv::editor::Editor editor(host);
  std::atomic<bool> done{false};
  std::thread automation([&] {
    for (int i = 0; !done.load(std::memory_order_relaxed); ++i) {
      // gainChanged carries no value, so the new Gain has to be stored before the call for the
      // editor to fetch it.
      host.gain.store(static_cast<float>(i % 25) / 24.0f, std::memory_order_relaxed);
      editor.gainChanged();
    }
  });
  qorv::gui::COffscreenContext context(135, 215);
  for (int cycle = 0; cycle < 3000; ++cycle) {
    ASSERT_TRUE(editor.open(nullptr));
    if (cycle % 10 == 0) editor.getFrame()->draw(&context);
    editor.idle();
    editor.close();
  }
  done = true;
  automation.join();
  ASSERT_TRUE(editor.open(nullptr));
  host.gain = 0.25f;
  editor.gainChanged();
  EXPECT_EQ(editor.getKnob()->getValue(), 0.25f);
}
