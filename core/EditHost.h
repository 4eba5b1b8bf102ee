// What the editor needs of whatever hosts it: the Gain value and a way to
// change it as a user gesture. Each plug-in format implements it over its own
// host interface; the editor knows no format.
#pragma once

namespace qorv {

class EditHost {
 public:
  // User-interface thread: a gesture starts, changes Gain (normalised,
  // 0.0 … 1.0) any number of times, and ends. The format stores the value,
  // lets the engine and the host know, and brackets it as its host expects.
  virtual void beginEdit() = 0;
  virtual void setGain(float value) = 0;
  virtual void endEdit() = 0;
  // Any thread: the Gain value now, as the knob and the read-out show it.
  virtual float getGain() const = 0;
  // User-interface thread, while a gesture holds the mouse, after each
  // redraw: for a host that wants idle time meanwhile (VST 2.4's
  // audioMasterIdle). It may close the editor.
  virtual void gestureIdle() {}
  // User-interface thread: the editor's window took a new size of its own
  // accord (the window system's scale changed, as when a window moves to a
  // screen of another DPI); the host's window may follow it.
  virtual void editorResized(int /*width*/, int /*height*/) {}

 protected:
  ~EditHost() = default;
};

}  // namespace qorv
