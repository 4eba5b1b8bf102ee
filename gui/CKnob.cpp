/*
 * Draws a knob and turns mouse, wheel and key input into value changes. A press picks the drag
 * mode and records the starting point, value and angle; the moves compute a new value from these,
 * and the release closes the gesture. New values pass through changeValue, which bounds them and
 * tells the listener, so the arithmetic here may overshoot the range. Angles are in degrees,
 * counter-clockwise from the right, while the value rises clockwise.
 */
#include "CKnob.h"

#include <cmath>
#include <numbers>

#include "CBitmap.h"
#include "CFrame.h"

namespace qorv::gui {

namespace {

constexpr double kStartAngle = 225.0;  // degrees, at the minimum
constexpr double kRangeAngle = 270.0;  // clockwise to the maximum
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// Closer to the centre than this, the pointer's angle means nothing.
constexpr double kDeadRadius = 2.0;

}  // namespace

CKnob::CKnob(const CRect& rect, CControlListener* l, int32 t, CBitmap* face, CBitmap* handleBitmap,
             const CPoint& faceOffset)
    : CControl(rect, l, t, face), handle(handleBitmap), offset(faceOffset) {
  // The knob holds its own reference to the handle, given back in the destructor.
  if (handle != nullptr) handle->remember();
}

CKnob::~CKnob() {
  if (handle != nullptr) handle->forget();
}

CPoint CKnob::handleCentre(float value) const {
  const float range = vmax - vmin;
  double normal = range != 0.0f ? static_cast<double>((value - vmin) / range) : 0.0;
  normal = normal >= 0.0 ? (normal <= 1.0 ? normal : 1.0) : 0.0;  // NaN too
  const double r = size.width() / 2.0;
  const double handleWidth = handle != nullptr ? handle->getWidth() : 0;
  // Keeps the handle inside the face. For a knob 40 wide with a handle 6 wide, r is 20 and the
  // inset 5, so the handle's centre travels at radius 15; the middle value gives 90 degrees and
  // the point (20, 5), at the top.
  const double inset = std::trunc(handleWidth / 2.0 + 2.5);
  const double a = (kStartAngle - kRangeAngle * normal) * kRadiansPerDegree;
  return CPoint{static_cast<int32>(r + std::cos(a) * (r - inset) + 0.5),
                static_cast<int32>(r - std::sin(a) * (r - inset) + 0.5)};
}

void CKnob::draw(CDrawContext* context) {
  // Also records the value as drawn, without which isDirty would keep asking for a redraw.
  const float value = valueToDraw();
  if (background != nullptr) background->draw(context, size, offset);
  if (handle != nullptr && handle->isLoaded()) {
    const CPoint c = handleCentre(value);
    const int32 left = size.left + c.x - handle->getWidth() / 2;
    const int32 top = size.top + c.y - handle->getHeight() / 2;
    handle->drawTransparent(context,
                            CRect(left, top, left + handle->getWidth(), top + handle->getHeight()));
  }
}

double CKnob::angleOf(CPoint where) const {
  const double dx = where.x - (size.left + size.width() / 2.0);
  const double dy = where.y - (size.top + size.height() / 2.0);
  // Screen y grows downwards, so dy is negated to make straight up +90 degrees.
  return std::atan2(-dy, dx) / kRadiansPerDegree;
}

bool CKnob::nearCentre(CPoint where) const {
  const double dx = where.x - (size.left + size.width() / 2.0);
  const double dy = where.y - (size.top + size.height() / 2.0);
  return dx * dx + dy * dy < kDeadRadius * kDeadRadius;
}

// In the gap below the centre, between the two ends of the travel, the knob
// stays at the end nearer its current value instead of jumping across.
float CKnob::valueFromAngle(double degrees, float current) const {
  // Degrees clockwise from the minimum, brought into 0 to 360: straight up (90) gives 135, half
  // the travel, and straight down (-90) gives 315, which lies in the gap beyond 270.
  const double travelled = std::fmod(kStartAngle - degrees + 720.0, 360.0);
  const float span = vmax - vmin;
  const float middle = vmin + span / 2.0f;
  if (travelled > kRangeAngle) return current >= middle ? vmax : vmin;
  const float value = vmin + static_cast<float>(travelled / kRangeAngle) * span;
  // Moving across the gap in one step is a jump from end to end, not a turn.
  if (tracking && std::fabs(value - current) > span / 2.0f) return current >= middle ? vmax : vmin;
  return value;
}

bool CKnob::onMouseDown(CPoint where, int32 buttons) {
  if ((buttons & kLButton) == 0) return false;
  // A listener that consumes the click ends it here: no gesture begins, and the false answer keeps
  // the frame from tracking.
  if ((buttons & (kControl | kShift | kAlt)) != 0 && listener != nullptr &&
      listener->controlModifierClicked(nullptr, this, buttons) != 0)
    return false;
  // A complete gesture in itself, so there is nothing to track afterwards.
  if ((buttons & kControl) != 0) {
    beginEdit();
    changeValue(defaultValue);
    endEdit();
    return false;
  }
  // The mode is read once per press, so a change of the setting during a drag takes effect at the
  // next one.
  mode = kCircularMode;
  if (frame != nullptr && frame->getListener() != nullptr)
    mode = frame->getListener()->getKnobMode();
  if (mode != kRelativCircularMode && mode != kLinearMode) mode = kCircularMode;
  start = where;
  startValue = getValue();
  lastAngle = angleOf(where);
  beginEdit();
  if (mode == kCircularMode && !nearCentre(where))
    changeValue(valueFromAngle(lastAngle, getValue()));
  // Set after the press has changed the value, so that the jump check in valueFromAngle applies to
  // moves only. In a range of 0 to 1 with the value at 0.1, a press at the 0.9 position sets 0.9,
  // while a drag arriving there in one step goes to 0.
  tracking = true;
  return true;
}

void CKnob::onMouseMoved(CPoint where, int32) {
  if (!tracking) return;
  const float span = vmax - vmin;
  if (mode == kLinearMode) {
    // Right and up both add: 30 right and 20 up make 50, a quarter of the range. Measuring from
    // the press rather than the last move means that returning to the start restores the starting
    // value.
    const int32 travel = (where.x - start.x) - (where.y - start.y);
    changeValue(startValue + span * static_cast<float>(travel) / static_cast<float>(kLinearRange));
    return;
  }
  // lastAngle is left alone too, so a relative drag resumes from the last usable angle.
  if (nearCentre(where)) return;
  const double angle = angleOf(where);
  if (mode == kRelativCircularMode) {
    double turn = lastAngle - angle;  // clockwise raises the value
    // Takes the short way round where the angle wraps: from -170 to 170 the difference is -340,
    // which becomes a clockwise turn of 20.
    if (turn > 180.0) turn -= 360.0;
    if (turn <= -180.0) turn += 360.0;
    lastAngle = angle;
    // Adds to the current, already bounded value, so after pushing past an end, turning back takes
    // effect at once.
    changeValue(getValue() + span * static_cast<float>(turn / kRangeAngle));
    return;
  }
  changeValue(valueFromAngle(angle, getValue()));
}

void CKnob::onMouseUp(CPoint, int32) {
  // Without a drag there is no open beginEdit, so no endEdit may be sent.
  if (!tracking) return;
  tracking = false;
  endEdit();
}

bool CKnob::onWheel(CPoint, float distance, int32) {
  // Each wheel event is a whole gesture, bracketed even when the value is already at its end and
  // does not change.
  beginEdit();
  changeValue(getValue() + distance * wheelInc);
  endEdit();
  return true;
}

namespace {

bool isArrow(const CKeyCode& key) {
  return key.virt == kKeyUp || key.virt == kKeyRight || key.virt == kKeyDown ||
         key.virt == kKeyLeft;
}

}  // namespace

// The release of a key the knob used is the knob's too.
bool CKnob::onKeyUp(const CKeyCode& key) { return isArrow(key); }

bool CKnob::onKeyDown(const CKeyCode& key) {
  float step = 0.0f;
  switch (key.virt) {
    case kKeyUp:
    case kKeyRight:
      step = wheelInc;
      break;
    case kKeyDown:
    case kKeyLeft:
      step = -wheelInc;
      break;
    default:
      // Other keys are left for the frame to offer to the next view.
      return false;
  }
  beginEdit();
  changeValue(getValue() + step);
  endEdit();
  return true;
}

}  // namespace qorv::gui
