// Where views draw: a window's back buffer or an offscreen picture. Every
// call is clipped to the clip rectangle. Coordinates, clip rectangles and
// font sizes are the kit's pixels; the context's scale (1 at first) turns
// them into the canvas's device pixels. User-interface thread only.
#pragma once

#include "CTypes.h"

namespace qorv::gui {

class CBitmap;
namespace platform {
struct Canvas;
struct Image;
}  // namespace platform

class CDrawContext {
 public:
  // The canvas stays owned by the caller.
  explicit CDrawContext(platform::Canvas* canvas);
  virtual ~CDrawContext() = default;
  CDrawContext(const CDrawContext&) = delete;
  CDrawContext& operator=(const CDrawContext&) = delete;

  // Device pixels per kit pixel (a scale from acceptScale); resets the clip.
  void setScale(double scale);
  double getScale() const { return scale; }

  void setClipRect(const CRect& clip);
  void resetClipRect();
  const CRect& getClipRect() const { return clipRect; }

  void setFillColor(CColor color) { fillColor = color; }
  void setFrameColor(CColor color) { frameColor = color; }
  void setFontColor(CColor color) { fontColor = color; }
  void setFont(int32 fontId) { font = fontId; }

  void fillRect(const CRect& rect);
  // An outline one pixel wide (at the scale, whole device pixels) just
  // inside rect.
  void drawRect(const CRect& rect);
  // One line of text, centred vertically in rect and aligned horizontally;
  // nothing reaches outside rect.
  void drawString(const char* text, const CRect& rect, CHoriTxtAlign align = kCenterText);

 protected:
  platform::Canvas* canvas;

 private:
  friend class CBitmap;
  friend class CFrame;
  // A window's new back buffer; the clip is reset.
  void setCanvas(platform::Canvas* canvas);
  void drawImage(platform::Image* image, const CRect& dest, const CPoint& offset);
  // The clip rectangle in device pixels, within the canvas.
  CRect deviceClip() const;

  CRect deviceRect;
  double scale = 1.0;
  CRect fullRect;
  CRect clipRect;
  CColor fillColor = kWhiteCColor;
  CColor frameColor = kBlackCColor;
  CColor fontColor = kBlackCColor;
  int32 font = kNormalFont;
};

// An offscreen picture, opaque black at first, of width × height device
// pixels. Creation throws std::bad_alloc when the picture cannot be made.
class COffscreenContext : public CDrawContext {
 public:
  COffscreenContext(int32 width, int32 height, double scale = 1.0);
  ~COffscreenContext() override;

  int32 getWidth() const { return width; }
  int32 getHeight() const { return height; }
  CColor getPixel(int32 x, int32 y) const;

 private:
  int32 width;
  int32 height;
};

}  // namespace qorv::gui
