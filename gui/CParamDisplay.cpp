/*
 * Paints back to front: bitmap or fill, then bevel or plain frame, then the text. Style bits and
 * the two transparency flags leave out stages. The context's clip is narrowed for the text and put
 * back afterwards.
 */
#include "CParamDisplay.h"

#include <cstdio>

#include "CBitmap.h"
#include "CDrawContext.h"

namespace qorv::gui {

CParamDisplay::CParamDisplay(const CRect& rect, CBitmap* bitmap, int32 displayStyle)
    : CControl(rect, nullptr, -1, bitmap), style(displayStyle) {}

void CParamDisplay::draw(CDrawContext* context) {
  const float value = valueToDraw();
  if ((style & kNoDrawStyle) != 0) return;

  // A transparent display leaves what lies under it: no fill, no frame.
  if (!getTransparency()) {
    // A bitmap wins over the fill, so textTransparent matters only without one.
    if (background != nullptr) {
      background->draw(context, size);
    } else if (!textTransparent) {
      context->setFillColor(backColor);
      context->fillRect(size);
    }
    // The bevel replaces the plain frame, even with kNoFrame set. With both 3D bits set, k3DIn
    // wins.
    if ((style & (k3DIn | k3DOut)) != 0) {
      const CColor light = kWhiteCColor;
      const CColor dark = kGreyCColor;
      context->setFrameColor((style & k3DIn) != 0 ? dark : light);
      context->drawRect(CRect(size.left, size.top, size.right, size.top + 1));
      context->drawRect(CRect(size.left, size.top, size.left + 1, size.bottom));
      context->setFrameColor((style & k3DIn) != 0 ? light : dark);
      // Right and bottom lie just outside: with bottom 20 the last row is 19. Drawn second, these
      // edges own the shared corners.
      context->drawRect(CRect(size.left, size.bottom - 1, size.right, size.bottom));
      context->drawRect(CRect(size.right - 1, size.top, size.right, size.bottom));
    } else if ((style & kNoFrame) == 0) {
      context->setFrameColor(frameColor);
      context->drawRect(size);
    }
  }
  if ((style & kNoTextStyle) != 0) return;

  char text[kTextBufferSize] = {};
  if (stringConvert != nullptr)
    stringConvert(value, text);
  else
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  // Ends the text even when a converter fills all 256 characters.
  text[kTextBufferSize - 1] = 0;

  // The shadow, one pixel down and right, stays inside the display too.
  const CRect clip = context->getClipRect();
  // Intersecting never widens the clip the caller set.
  context->setClipRect(clip.intersection(size));
  context->setFont(font);
  if ((style & kShadowText) != 0) {
    context->setFontColor(shadowColor);
    context->drawString(text, CRect(size.left + 1, size.top + 1, size.right + 1, size.bottom + 1),
                        horiAlign);
  }
  context->setFontColor(fontColor);
  context->drawString(text, size, horiAlign);
  context->setClipRect(clip);
}

}  // namespace qorv::gui
