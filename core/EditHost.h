// What the editor needs of whatever hosts it: the Gain value and a way to
// change it as a user gesture, and for Qorv Lookahead's editor also the
// Ceiling, the latency and the meters. Each plug-in format implements it
// over its own host interface; the editors know no format.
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

// One channel's meters since the editor's last look (core/Meters.h).
struct EditMeter {
  float reductionDb = 0.0f;  // ≤ 0: how far below the Gain's target
  float truePeak = 0.0f;     // linear magnitude
};

class LookaheadEditHost : public EditHost {
 public:
  // User-interface thread: a Ceiling gesture, as Gain's above (normalised:
  // setting / 61, the top end Off).
  virtual void beginCeilingEdit() = 0;
  virtual void setCeiling(float value) = 0;
  virtual void endCeilingEdit() = 0;
  // Any thread: the Ceiling now.
  virtual float getCeiling() const = 0;
  // User-interface thread: the delay the host compensates, in milliseconds
  // at the rate the plug-in runs at.
  virtual double getLatencyMs() const = 0;
  // User-interface thread: a channel's meters (0 … 5: L R C LFE Ls Rs) since
  // the last call for it; never waits for the audio thread.
  virtual EditMeter takeMeter(int channel) = 0;

 protected:
  ~LookaheadEditHost() = default;
};

}  // namespace qorv
