// The kit's editor base for VST 2.4: registers the editor with its effect,
// answers the editor rectangle, hands the host's idle calls, keys and knob
// mode to the frame, and passes the controls' gesture brackets to the effect.
//
// Threads: everything here runs on the host's user-interface thread except
// setParameter, which the effect calls on whatever thread changed a
// parameter (the audio thread included); it must not touch the frame.
#pragma once

#include "AEffEditor.h"
#include "AudioEffect.h"
#include "CFrameListener.h"
#include "CTypes.h"

namespace qorv::gui {
class CFrame;
}

namespace qorv::vst2 {

// A key as the host forwards it, in the kit's terms.
gui::CKeyCode keyCodeOf(const vst2::VstKeyCode& key);

class AEffGUIEditor : public vst2::AEffEditor, public gui::CFrameListener {
 public:
  // Registers the editor with the effect (which sets effFlagsHasEditor).
  // Touches no display.
  explicit AEffGUIEditor(vst2::AudioEffect* effect);
  // Destroys a frame that is still attached.
  ~AEffGUIEditor() override;

  bool getRect(vst2::ERect** rect) override;
  bool open(void* ptr) override;
  void idle() override;
  bool onKeyDown(vst2::VstKeyCode& key) override;
  bool onKeyUp(vst2::VstKeyCode& key) override;
  // Stores the host's knob mode (0 circular, 1 relative circular, 2 linear)
  // for the knobs of this editor.
  bool setKnobMode(vst2::int32 mode) override;

  // Every parameter change of the effect, on the caller's thread.
  virtual void setParameter(vst2::int32, float) {}
  bool beginEdit(vst2::int32 index) override;
  bool endEdit(vst2::int32 index) override;
  // While a control tracks the mouse: redraws what changed and gives the
  // host idle time.
  void doIdleStuff() override;
  vst2::int32 getKnobMode() const override { return knobMode; }

  // The frame that idle, the keys and doIdleStuff reach; null while closed.
  gui::CFrame* getFrame() const { return frame; }

 protected:
  // The frame the host's calls reach from now on.
  void attachFrame(gui::CFrame* newFrame) { frame = newFrame; }
  // Clears the frame reference; the caller then destroys the old frame.
  gui::CFrame* detachFrame();

  vst2::ERect rect{};

 private:
  gui::CFrame* frame = nullptr;
  bool inIdle = false;
  vst2::int32 knobMode = 0;
};

}  // namespace qorv::vst2
