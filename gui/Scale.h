// The editor's scale: how many device pixels one of the kit's pixels
// covers. Views are laid out, hit-tested and dragged in the kit's pixels
// (those of the 1× artwork); the draw context, the bitmaps and the frame's
// window turn them into device pixels. A drag of the same physical distance
// therefore moves a control the same amount at every scale.
#pragma once

#include <cmath>
#include <optional>

#include "CTypes.h"

namespace qorv::gui {

constexpr double kMinScale = 1.0;
constexpr double kMaxScale = 3.0;

// A scale a host or the system asked for, bounded to kMinScale … kMaxScale;
// none for NaN, infinities, zero and negative values.
inline std::optional<double> acceptScale(double scale) {
  if (!std::isfinite(scale) || scale <= 0.0) return std::nullopt;
  return std::clamp(scale, kMinScale, kMaxScale);
}

// Edges to the nearest device pixel, so that rectangles that meet still meet.
inline int32 toDevice(int32 v, double scale) {
  return static_cast<int32>(std::floor(v * scale + 0.5));
}
inline CPoint toDevice(CPoint p, double scale) {
  return CPoint{toDevice(p.x, scale), toDevice(p.y, scale)};
}
inline CRect toDevice(const CRect& r, double scale) {
  return CRect(toDevice(r.left, scale), toDevice(r.top, scale), toDevice(r.right, scale),
               toDevice(r.bottom, scale));
}
// The kit's pixel that holds a device pixel's centre.
inline CPoint toLogical(CPoint p, double scale) {
  return CPoint{static_cast<int32>(std::floor((p.x + 0.5) / scale)),
                static_cast<int32>(std::floor((p.y + 0.5) / scale))};
}
// The kit's pixels that cover a device area, rounded outward.
inline CRect toLogical(const CRect& r, double scale) {
  if (r.isEmpty()) return CRect();
  return CRect(static_cast<int32>(std::floor(r.left / scale)),
               static_cast<int32>(std::floor(r.top / scale)),
               static_cast<int32>(std::ceil(r.right / scale)),
               static_cast<int32>(std::ceil(r.bottom / scale)));
}

// The scale the window system asks for where no host gives one, for a
// window inside parent (null: the screen's). X11: GDK_SCALE where it is set
// to a whole number, else the Xft.dpi resource over 96; Windows: the
// window's DPI over 96. 1.0 where it says nothing; always within kMinScale
// … kMaxScale. User-interface thread; on X11 it opens a short connection of
// its own.
double systemScale(void* parent);

// With QORV_DEBUG_SCALE set (not empty, not "0") a line on stderr for each
// scale that reaches the editor and each window it draws at, so that a trial
// in a real host can tell which way the host's scale came. Off by default;
// user-interface thread only.
bool scaleTraceOn();
void traceScale(const char* from, double value);
void traceWindow(const char* what, int32 width, int32 height, double scale);

}  // namespace qorv::gui
