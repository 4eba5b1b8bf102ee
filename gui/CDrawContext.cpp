/*
 * Turns drawing calls in kit pixels into calls on a platform canvas in device pixels. Whenever the
 * canvas or the scale changes, the logical bounds are worked out again and the clip is reset to
 * them; the drawing calls then convert their rectangles with the current scale and pass a device
 * clip along. Colours and font stay set from one call to the next. Without a canvas the drawing
 * calls do nothing. The offscreen variant creates its own canvas and destroys it, while the base
 * class only borrows one.
 */
#include "CDrawContext.h"

#include <cmath>
#include <new>

#include "Scale.h"
#include "platform/Platform.h"

namespace qorv::gui {

namespace {

// Arial where the system has it; the platform layer falls back to the
// metric-compatible Liberation Sans.
constexpr CFontDesc kFonts[kNumStandardFonts] = {
    {"Arial", 12},   // kSystemFont
    {"Arial", 18},   // kNormalFontVeryBig
    {"Arial", 14},   // kNormalFontBig
    {"Arial", 12},   // kNormalFont
    {"Arial", 11},   // kNormalFontSmall
    {"Arial", 10},   // kNormalFontSmaller
    {"Arial", 9},    // kNormalFontVerySmall
    {"Symbol", 13},  // kSymbolFont
};

}  // namespace

const CFontDesc& fontDescription(int32 fontId) {
  // An unknown id falls back to the normal font, so setFont can store its argument unchecked.
  if (fontId < 0 || fontId >= kNumStandardFonts) return kFonts[kNormalFont];
  return kFonts[fontId];
}

CDrawContext::CDrawContext(platform::Canvas* c) { setCanvas(c); }

void CDrawContext::setCanvas(platform::Canvas* c) {
  canvas = c;
  deviceRect = CRect();
  if (canvas != nullptr) {
    const CPoint size = platform::canvasSize(canvas);
    deviceRect = CRect(0, 0, size.x, size.y);
  }
  // The scale in force is kept, so a caller that changes both the canvas and the scale must also
  // call setScale, as CFrame::setScale does.
  fullRect = toLogical(deviceRect, scale);
  clipRect = fullRect;
}

void CDrawContext::setScale(double newScale) {
  scale = newScale;
  fullRect = toLogical(deviceRect, scale);
  clipRect = fullRect;
}

void CDrawContext::setClipRect(const CRect& clip) { clipRect = clip.intersection(fullRect); }

void CDrawContext::resetClipRect() { clipRect = fullRect; }

CRect CDrawContext::deviceClip() const {
  // The second intersection keeps the clip within the canvas whatever the conversion at a
  // fractional scale gives.
  return toDevice(clipRect, scale).intersection(deviceRect);
}

void CDrawContext::fillRect(const CRect& rect) {
  if (canvas != nullptr) platform::fillRect(canvas, deviceClip(), toDevice(rect, scale), fillColor);
}

void CDrawContext::drawRect(const CRect& rect) {
  if (canvas == nullptr) return;
  if (scale == 1.0) {
    platform::frameRect(canvas, clipRect, rect, frameColor);
    return;
  }
  const CRect r = toDevice(rect, scale);
  // Whole device pixels, at least one: scale 1.5 gives a line of 1, scale 2 a line of 2.
  const int32 line = std::max(1, static_cast<int32>(std::floor(scale)));
  const CRect clip = deviceClip();
  platform::fillRect(canvas, clip, CRect(r.left, r.top, r.right, r.top + line), frameColor);
  platform::fillRect(canvas, clip, CRect(r.left, r.bottom - line, r.right, r.bottom), frameColor);
  platform::fillRect(canvas, clip, CRect(r.left, r.top, r.left + line, r.bottom), frameColor);
  platform::fillRect(canvas, clip, CRect(r.right - line, r.top, r.right, r.bottom), frameColor);
}

void CDrawContext::drawString(const char* text, const CRect& rect, CHoriTxtAlign align) {
  if (canvas == nullptr || text == nullptr || *text == 0) return;
  const CFontDesc& base = fontDescription(font);
  // Rounded to the nearest whole size: 11 at scale 1.5 is 16.5, which becomes 17.
  const CFontDesc scaled{base.family,
                         std::max(1, static_cast<int32>(std::floor(base.size * scale + 0.5)))};
  // Only the clip is narrowed to the visible part; the layout gets the whole rect, so that a
  // partial redraw puts the text in the same place.
  platform::drawText(canvas, toDevice(clipRect.intersection(rect), scale).intersection(deviceRect),
                     text, toDevice(rect, scale), scaled, fontColor, align);
}

void CDrawContext::drawImage(platform::Image* image, const CRect& dest, const CPoint& offset) {
  if (canvas == nullptr) return;
  const CRect device = toDevice(dest, scale);
  platform::drawImage(canvas, deviceClip().intersection(device), image, device,
                      toDevice(offset, scale));
}

COffscreenContext::COffscreenContext(int32 w, int32 h, double s)
    : CDrawContext(platform::createOffscreen(w, h)), width(w), height(h) {
  // Throwing here skips this class's destructor, which is fine as there is no canvas to destroy.
  if (canvas == nullptr) throw std::bad_alloc();
  if (s != 1.0) setScale(s);
}

COffscreenContext::~COffscreenContext() { platform::destroyCanvas(canvas); }

CColor COffscreenContext::getPixel(int32 x, int32 y) const {
  return platform::canvasPixel(canvas, x, y);
}

}  // namespace qorv::gui
