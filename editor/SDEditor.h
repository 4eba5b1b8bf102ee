// The editor window: the background artwork, the Gain knob and the read-out
// of Gain in whole decibels under it.
#pragma once

#include "AEffGUIEditor.h"
#include "CControl.h"

namespace gui {
class CBitmap;
class CKnob;
class CParamDisplay;
}  // namespace gui

namespace qorv {

class SDEditor : public gui::AEffGUIEditor, public gui::CControlListener {
 public:
  // Called by the effect's constructor; loads the background, touches no
  // display. Throws std::bad_alloc, leaving the effect without an editor.
  explicit SDEditor(vst::AudioEffect* effect);
  ~SDEditor() override;

  // UI thread. Answers false, with nothing left behind, when there is no
  // display, the host's window is unusable, or memory runs out.
  bool open(void* ptr) override;
  void close() override;
  // Any thread: moves the knob and the read-out to the effect's Gain while
  // the window is open; draws nothing.
  void setParameter(vst::int32 index, float value) override;
  // UI thread: a change of the knob by the user.
  void valueChanged(gui::CDrawContext* context, gui::CControl* control) override;

  gui::CKnob* getKnob() const { return knob; }
  gui::CParamDisplay* getReadout() const { return readout; }
  gui::CBitmap* getBackgroundBitmap() const { return backgroundBitmap; }

 private:
  gui::CKnob* knob = nullptr;
  gui::CParamDisplay* readout = nullptr;
  gui::CBitmap* backgroundBitmap = nullptr;
};

}  // namespace qorv
