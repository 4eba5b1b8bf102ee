// The VST 2.4 face of the editors: the effect's editor object, which hosts a
// format-neutral editor (Qorv's, or Qorv Lookahead's) and lets it reach the
// effect's parameters by the VST 2.4 indices the description gives.
#pragma once

#include "AEffGUIEditor.h"
#include "AudioEffect.h"
#include "Description.h"
#include "EditHost.h"
#include "Editor.h"
#include "LookaheadEditor.h"

namespace qorv {
class Instance;
}

namespace qorv::vst2 {

// The parameters as an editor sees them: each gesture bracketed for the host
// (audioMasterBeginEdit / EndEdit) around setParameterAutomated, host idle
// time during drags, and for the Lookahead its latency and meters from the
// core. Qorv's editor reaches only the Gain half.
class EffectLink final : public LookaheadEditHost {
 public:
  // instance: the effect's core, for latency and meters (null for Qorv).
  EffectLink(AEffGUIEditor& owner, const Description& description, Instance* instance);

  void beginEdit() override;
  void setGain(float value) override;
  void endEdit() override;
  float getGain() const override;
  void beginCeilingEdit() override;
  void setCeiling(float value) override;
  void endCeilingEdit() override;
  float getCeiling() const override;
  double getLatencyMs() const override;
  EditMeter takeMeter(int channel) override;
  void gestureIdle() override;
  void editorResized(int width, int height) override;

  // Whether index is one of the editor's parameters.
  bool shows(vst2::int32 index) const { return index == gain || (index == ceiling && index >= 0); }

 private:
  AEffGUIEditor& owner;
  Instance* instance;
  vst2::int32 gain;
  vst2::int32 ceiling;  // -1: none
};

// What both faces share over their view: the rectangle at the view's size,
// open and close handing the view's frame to the kit's base, and the host's
// parameter changes moving the view (without a word back to the host).
template <class View>
class EditorFace : public vst2::AEffGUIEditor {
 public:
  EditorFace(vst2::AudioEffect* effect, const Description& description, Instance* instance);
  // The host closes the window before it deletes the effect; if it has not,
  // the window goes first.
  ~EditorFace() override;

  // UI thread. Answers false, with nothing left behind, when there is no
  // display, the host's window is unusable, or memory runs out.
  // The editor's size at the system's scale (VST 2.4 hosts give none).
  bool getRect(vst2::ERect** rect) override;
  bool open(void* ptr) override;
  void close() override;
  // Any thread: moves the controls to the effect's values while the window
  // is open; draws nothing.
  void setParameter(vst2::int32 index, float value) override;

  // The format-neutral editor that this face shows.
  View& getView() { return view; }
  // The rectangle follows the view's size (the link's editorResized).
  void takeSize();

 protected:
  EffectLink link;
  View view{link};
};

extern template class EditorFace<editor::Editor>;
extern template class EditorFace<editor::LookaheadEditor>;

// Qorv's: Gain at parameter 2.
class SDEditor final : public EditorFace<editor::Editor> {
 public:
  // Called by the effect's constructor; loads the background, touches no
  // display. Throws std::bad_alloc, leaving the effect without an editor.
  explicit SDEditor(vst2::AudioEffect* effect);

  bool setKnobMode(vst2::int32 mode) override;

  gui::CKnob* getKnob() const { return view.getKnob(); }
  gui::CParamDisplay* getReadout() const { return view.getReadout(); }
  gui::CBitmap* getBackgroundBitmap() const { return view.getBackgroundBitmap(); }
};

// Qorv Lookahead's: Gain and Ceiling, the latency and the meters, which its
// idle calls refresh. Where the host can resize its window to the editor's
// (canHostDo "sizeWindow"), a grip lets the user resize it, 1 … 3x keeping
// the aspect; elsewhere it stays at the system's scale.
class LookaheadGui final : public EditorFace<editor::LookaheadEditor> {
 public:
  LookaheadGui(vst2::AudioEffect* effect, Instance& instance);
  ~LookaheadGui() override;

  // The core measures the meters only while the window is open.
  bool open(void* ptr) override;
  void close() override;
  void idle() override;

 private:
  Instance& instance;
  bool inIdle = false;
  bool wantsMeters = false;
};

}  // namespace qorv::vst2
