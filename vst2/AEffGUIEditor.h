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

namespace gui {

class CFrame;

// A key as the host forwards it, in the kit's terms.
CKeyCode keyCodeOf(const vst::VstKeyCode& key);

class AEffGUIEditor : public vst::AEffEditor, public CFrameListener {
 public:
  // Registers the editor with the effect (which sets effFlagsHasEditor).
  // Touches no display.
  explicit AEffGUIEditor(vst::AudioEffect* effect);
  // Destroys a frame that is still attached.
  ~AEffGUIEditor() override;

  bool getRect(vst::ERect** rect) override;
  bool open(void* ptr) override;
  void idle() override;
  bool onKeyDown(vst::VstKeyCode& key) override;
  bool onKeyUp(vst::VstKeyCode& key) override;
  // Stores the host's knob mode (0 circular, 1 relative circular, 2 linear)
  // for the knobs of this editor.
  bool setKnobMode(vst::int32 mode) override;

  // Every parameter change of the effect, on the caller's thread.
  virtual void setParameter(vst::int32, float) {}
  bool beginEdit(vst::int32 index) override;
  bool endEdit(vst::int32 index) override;
  // While a control tracks the mouse: redraws what changed and gives the
  // host idle time.
  void doIdleStuff() override;
  vst::int32 getKnobMode() const override { return knobMode; }

  // The frame that idle, the keys and doIdleStuff reach; null while closed.
  CFrame* getFrame() const { return frame; }

 protected:
  // The frame the host's calls reach from now on.
  void attachFrame(CFrame* newFrame) { frame = newFrame; }
  // Clears the frame reference; the caller then destroys the old frame.
  CFrame* detachFrame();

  vst::ERect rect{};

 private:
  CFrame* frame = nullptr;
  bool inIdle = false;
  vst::int32 knobMode = 0;
};

}  // namespace gui
