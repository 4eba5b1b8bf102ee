// The VST 2.4 face of Qorv's editor: the effect's editor object, which
// hosts the format-neutral Editor and lets it reach Gain (parameter 2)
// through the effect.
#pragma once

#include "AEffGUIEditor.h"
#include "EditHost.h"
#include "Editor.h"

namespace qorv::vst2 {

class SDEditor : public vst2::AEffGUIEditor {
 public:
  // Called by the effect's constructor; loads the background, touches no
  // display. Throws std::bad_alloc, leaving the effect without an editor.
  explicit SDEditor(vst2::AudioEffect* effect);
  ~SDEditor() override;

  // UI thread. Answers false, with nothing left behind, when there is no
  // display, the host's window is unusable, or memory runs out.
  // The editor's size at the system's scale (VST 2.4 hosts give none).
  bool getRect(vst2::ERect** rect) override;
  bool open(void* ptr) override;
  void close() override;
  bool setKnobMode(vst2::int32 mode) override;
  // Any thread: moves the knob and the read-out to the effect's Gain while
  // the window is open; draws nothing.
  void setParameter(vst2::int32 index, float value) override;

  // The format-neutral editor that this face shows.
  editor::Editor& getView() { return view; }
  gui::CKnob* getKnob() const { return view.getKnob(); }
  gui::CParamDisplay* getReadout() const { return view.getReadout(); }
  gui::CBitmap* getBackgroundBitmap() const { return view.getBackgroundBitmap(); }

 private:
  // Gain as the editor sees it: the effect's parameter 2, each gesture
  // bracketed for the host, and host idle time during drags.
  class GainLink final : public EditHost {
   public:
    explicit GainLink(SDEditor& editor) : owner(editor) {}
    void beginEdit() override;
    void setGain(float value) override;
    void endEdit() override;
    float getGain() const override;
    void gestureIdle() override;
    void editorResized(int width, int height) override;

   private:
    SDEditor& owner;
  };

  void takeSize();

  GainLink link{*this};
  editor::Editor view{link};
};

}  // namespace qorv::vst2
