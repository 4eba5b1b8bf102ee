// A view with a value that the user changes; it tells its listener of each
// change and brackets each gesture with the frame listener's beginEdit /
// endEdit.
#pragma once

#include <atomic>

#include "CView.h"

namespace qorv::gui {

class CControl;

class CControlListener {
 public:
  virtual ~CControlListener() = default;
  // A user change of control's value (user-interface thread).
  virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
  // A click with a modifier key: answering non-zero consumes the click;
  // 0 lets the control handle it.
  virtual int32 controlModifierClicked(CDrawContext*, CControl*, int32) { return 0; }
};

class CControl : public CView {
 public:
  CControl(const CRect& size, CControlListener* listener, int32 tag, CBitmap* background = nullptr);

  // Any thread, the audio thread included: a single relaxed store, no lock,
  // no drawing. The view shows the value at its next redraw.
  void setValue(float value) { storedValue.store(value, std::memory_order_relaxed); }
  float getValue() const { return storedValue.load(std::memory_order_relaxed); }

  int32 getTag() const { return tag; }
  CControlListener* getListener() const { return listener; }
  void setMin(float value) { vmin = value; }
  float getMin() const { return vmin; }
  void setMax(float value) { vmax = value; }
  float getMax() const { return vmax; }
  void setDefaultValue(float value) { defaultValue = value; }
  float getDefaultValue() const { return defaultValue; }
  void setWheelInc(float value) { wheelInc = value; }
  float getWheelInc() const { return wheelInc; }

  // Dirty also while the value differs from the one last drawn.
  bool isDirty() const override;

  // The gesture brackets, passed to the frame's listener with the tag.
  void beginEdit();
  void endEdit();

 protected:
  // A change by the user: bounded to min … max, stored, and reported to the
  // listener when it alters the value.
  void changeValue(float value);
  // The value to draw, remembered as drawn.
  float valueToDraw();
  // The frame is being destroyed: no more changes or gestures begin.
  bool closing() const;

  CControlListener* listener;
  int32 tag;
  float vmin = 0.0f;
  float vmax = 1.0f;
  float defaultValue = 0.5f;
  float wheelInc = 0.1f;

 private:
  // Written by the editor on whatever thread the host changes the value,
  // read on the user-interface thread; one whole float, so relaxed order.
  std::atomic<float> storedValue{0.0f};
  float drawnValue = 0.0f;
  bool drawn = false;
};

}  // namespace qorv::gui
