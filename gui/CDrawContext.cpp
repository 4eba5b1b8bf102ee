#include "CDrawContext.h"

#include <new>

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
  if (fontId < 0 || fontId >= kNumStandardFonts) return kFonts[kNormalFont];
  return kFonts[fontId];
}

CDrawContext::CDrawContext(platform::Canvas* c) : canvas(c) {
  if (canvas != nullptr) {
    const CPoint size = platform::canvasSize(canvas);
    fullRect = CRect(0, 0, size.x, size.y);
  }
  clipRect = fullRect;
}

void CDrawContext::setClipRect(const CRect& clip) { clipRect = clip.intersection(fullRect); }

void CDrawContext::resetClipRect() { clipRect = fullRect; }

void CDrawContext::fillRect(const CRect& rect) {
  if (canvas != nullptr) platform::fillRect(canvas, clipRect, rect, fillColor);
}

void CDrawContext::drawRect(const CRect& rect) {
  if (canvas != nullptr) platform::frameRect(canvas, clipRect, rect, frameColor);
}

void CDrawContext::drawString(const char* text, const CRect& rect, CHoriTxtAlign align) {
  if (canvas == nullptr || text == nullptr || *text == 0) return;
  platform::drawText(canvas, clipRect.intersection(rect), text, rect, fontDescription(font),
                     fontColor, align);
}

void CDrawContext::drawImage(platform::Image* image, const CRect& dest, const CPoint& offset) {
  if (canvas != nullptr)
    platform::drawImage(canvas, clipRect.intersection(dest), image, dest, offset);
}

COffscreenContext::COffscreenContext(int32 w, int32 h)
    : CDrawContext(platform::createOffscreen(w, h)), width(w), height(h) {
  if (canvas == nullptr) throw std::bad_alloc();
}

COffscreenContext::~COffscreenContext() { platform::destroyCanvas(canvas); }

CColor COffscreenContext::getPixel(int32 x, int32 y) const {
  return platform::canvasPixel(canvas, x, y);
}

}  // namespace qorv::gui
