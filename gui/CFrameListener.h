// What a frame needs of whatever holds it: where its controls' gestures go,
// what to do while a control tracks the mouse, and the knob mode. Each host
// binding implements it; the kit knows no plug-in format.
#pragma once

#include "CTypes.h"

namespace qorv::gui {

class CFrameListener {
 public:
  // User-interface thread: a control's gesture starts and ends (tag is the
  // control's). Answers whether the host took it.
  virtual bool beginEdit(int32 tag) = 0;
  virtual bool endEdit(int32 tag) = 0;
  // While a control tracks the mouse, after each press and move: redraw what
  // changed, and give the host idle time if it wants some.
  virtual void doIdleStuff() = 0;
  // How knobs follow a drag (CKnobMode); unknown values count as circular.
  virtual int32 getKnobMode() const = 0;
  // The window system's scale for the frame's window changed (a window
  // moved to a screen of another DPI); the frame keeps its own until told.
  virtual void systemScaleChanged(double) {}

 protected:
  ~CFrameListener() = default;
};

}  // namespace qorv::gui
