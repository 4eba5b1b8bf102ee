// The kit's editor base: registers the editor with its effect, answers the
// editor rectangle, drives redraws from the host's idle calls and passes the
// controls' gesture brackets to the effect.
//
// Threads: everything here runs on the host's user-interface thread except
// setParameter, which the effect calls on whatever thread changed a
// parameter (the audio thread included). That thread reaches the frame only
// inside a FrameUse, which takes no lock; detachFrame waits for it.
#pragma once

#include <atomic>

#include "AEffEditor.h"
#include "AudioEffect.h"
#include "CTypes.h"

namespace gui {

class CFrame;

class AEffGUIEditor : public vst::AEffEditor {
 public:
  // Registers the editor with the effect (which sets effFlagsHasEditor).
  // Touches no display.
  explicit AEffGUIEditor(vst::AudioEffect* effect);
  // Destroys a frame that is still open.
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
  virtual bool beginEdit(vst::int32 index);
  virtual bool endEdit(vst::int32 index);
  // While a control tracks the mouse: redraws what changed and gives the
  // host idle time.
  virtual void doIdleStuff();

  // User-interface thread.
  CFrame* getFrame() const { return frame.load(std::memory_order_acquire); }
  vst::int32 getKnobMode() const { return knobMode; }

 protected:
  // The frame as another thread sees it: while a FrameUse exists, a frame
  // it returns is not destroyed.
  class FrameUse {
   public:
    explicit FrameUse(AEffGUIEditor& editor);
    ~FrameUse();
    FrameUse(const FrameUse&) = delete;
    FrameUse& operator=(const FrameUse&) = delete;
    CFrame* frame() const { return used; }

   private:
    AEffGUIEditor& owner;
    CFrame* used;
  };

  // Publishes a fully built frame: from here on setParameter sees it.
  void attachFrame(CFrame* newFrame);
  // Clears the frame reference and waits until no FrameUse still holds the
  // old frame; the caller then destroys it.
  CFrame* detachFrame();

  vst::ERect rect{};

 private:
  // Seq_cst on both sides: a FrameUse announces itself before it reads the
  // frame, detachFrame clears the frame before it reads the count, so one
  // of the two always sees the other.
  std::atomic<CFrame*> frame{nullptr};
  std::atomic<vst::int32> frameUsers{0};
  bool inIdle = false;
  vst::int32 knobMode = 0;
};

}  // namespace gui
