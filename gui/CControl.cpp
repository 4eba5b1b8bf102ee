#include "CControl.h"

#include <bit>
#include <cstdint>

#include "CFrame.h"

namespace qorv::gui {

namespace {

// Compares bits, so a NaN equals itself; with ==, a NaN value would keep the control dirty for
// ever.
bool sameValue(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

CControl::CControl(const CRect& rect, CControlListener* l, int32 t, CBitmap* bitmap)
    : CView(rect), listener(l), tag(t) {
  if (bitmap != nullptr) setBackground(bitmap);
}

bool CControl::isDirty() const {
  return CView::isDirty() || !drawn || !sameValue(drawnValue, getValue());
}

float CControl::valueToDraw() {
  drawnValue = getValue();
  drawn = true;
  return drawnValue;
}

void CControl::changeValue(float value) {
  // NaN, which no comparison bounds, goes to the minimum.
  const float bounded = value >= vmin ? (value <= vmax ? value : vmax) : vmin;
  if (sameValue(bounded, getValue())) return;
  setValue(bounded);
  if (listener != nullptr && !closing()) listener->valueChanged(nullptr, this);
}

// A frame being destroyed from inside a listener's call (a host that closed
// the editor) may have lost its listeners already: nothing more goes to
// them, except the end of a gesture that the destroy itself brings about.
bool CControl::closing() const { return frame != nullptr && frame->isClosing(); }

void CControl::beginEdit() {
  if (frame != nullptr && frame->getListener() != nullptr && !closing())
    frame->getListener()->beginEdit(tag);
}

void CControl::endEdit() {
  if (frame != nullptr && frame->getListener() != nullptr) frame->getListener()->endEdit(tag);
}

}  // namespace qorv::gui
