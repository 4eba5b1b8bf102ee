// A rotary knob: a face drawn opaque over the knob's rectangle and a handle
// bitmap that travels on a circle around the centre, from 225° at the
// minimum to −45° at the maximum (counter-clockwise from the positive x axis).
//
// Input: a left-button drag (around the centre in knob mode 0, relative to
// the angle first grabbed in mode 1, linear in mode 2), the wheel, the arrow
// keys, and a Ctrl-click that sets the default value. Each gesture is
// bracketed by beginEdit / endEdit.
#pragma once

#include "CControl.h"

namespace qorv::gui {

enum CKnobMode : int32 { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

class CKnob : public CControl {
 public:
  // Takes a reference to each bitmap.
  CKnob(const CRect& size, CControlListener* listener, int32 tag, CBitmap* background,
        CBitmap* handle, const CPoint& offset);
  ~CKnob() override;

  void draw(CDrawContext* context) override;
  bool onMouseDown(CPoint where, int32 buttons) override;
  void onMouseMoved(CPoint where, int32 buttons) override;
  void onMouseUp(CPoint where, int32 buttons) override;
  bool onWheel(CPoint where, float distance, int32 buttons) override;
  bool onKeyDown(const CKeyCode& key) override;
  bool onKeyUp(const CKeyCode& key) override;

  // Where the handle's centre sits for value, relative to the knob's
  // top-left corner (values outside min … max are shown at the ends).
  CPoint handleCentre(float value) const;
  CBitmap* getHandle() const { return handle; }

  // Pixels of mouse travel (right or up) for the whole range in linear mode.
  static constexpr int32 kLinearRange = 200;

 private:
  double angleOf(CPoint where) const;  // degrees, (−180, 180]
  bool nearCentre(CPoint where) const;
  float valueFromAngle(double degrees, float current) const;

  CBitmap* handle;
  CPoint offset;
  bool tracking = false;
  int32 mode = kCircularMode;
  CPoint start;
  float startValue = 0.0f;
  double lastAngle = 0.0;
};

}  // namespace qorv::gui
