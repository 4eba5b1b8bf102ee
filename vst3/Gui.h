// The editor as a VST 3 view (IPlugView) over its controller. The controller
// creates at most one at a time from createView("editor"); the view shows the
// controller's Gain and reports the user's edits through the controller's
// EditHost side (begin / perform / end on the component handler).
#pragma once

#include "Abi.h"
#include "EditHost.h"

namespace qorv::vst3 {

class EditorView;

// What the view needs of its controller. UI thread, unless said. Qorv
// Lookahead's editor also takes its Ceiling, latency and meters.
class ViewOwner : public LookaheadEditHost {
 public:
  // The Lookahead's editor rather than Qorv's. An owner of Qorv's editor
  // alone need not answer the rest of LookaheadEditHost.
  virtual bool lookaheadEditor() const noexcept { return false; }
  void beginCeilingEdit() override {}
  void setCeiling(float) override {}
  void endCeilingEdit() override {}
  float getCeiling() const override { return 0.0f; }
  double getLatencyMs() const override { return 0.0; }
  EditMeter takeMeter(int) override { return {}; }
  // The controller's object: the view holds one reference on it for its
  // whole life, so the controller outlives every view it made.
  virtual ::qorv::vst3::FUnknown* unknown() noexcept = 0;
  // From the view's destructor: forget the view, send it nothing more.
  virtual void viewGone(EditorView& view) noexcept = 0;

 protected:
  ~ViewOwner() = default;
};

class EditorView : public ::qorv::vst3::IPlugView {
 public:
  // Any thread, lock-free: a controller's value changed (host, state,
  // program); the view moves to it at its next timer, without reporting back.
  virtual void gainChanged() noexcept = 0;

 protected:
  ~EditorView() = default;
};

// UI thread. A view with one reference for the caller, or null where the build
// has no editor or memory runs out. No window exists before attached().
EditorView* createEditorView(ViewOwner& owner) noexcept;

}  // namespace qorv::vst3
