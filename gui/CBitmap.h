// A bitmap loaded from the module's resources by id. Pure white is its
// transparent colour. A resource that is missing or not a 24-bit
// uncompressed bitmap gives a bitmap of width 0 and height 0 that draws
// nothing.
//
// The artwork may also be drawn at 2× and 3×: resources id + kDrawnScaleIdStep
// and id + 2 × kDrawnScaleIdStep, of exactly twice and three times the size
// (others are ignored). At a context's scale the bitmap draws the drawing of
// that scale, or the next larger one filtered down (the largest there is
// filtered up), so that it stays sharp. Sizes and offsets are the 1× ones.
#pragma once

#include "CReferenceCounter.h"
#include "CTypes.h"

namespace qorv::gui {

class CDrawContext;
namespace platform {
struct Image;
}

class CBitmap : public CReferenceCounter {
 public:
  // Reads the header only; the pixels stay in the module's resource and the
  // drawable copies are made at the first draw. Touches no display.
  explicit CBitmap(int32 resourceId);
  ~CBitmap() override;

  int32 getResourceId() const { return resourceId; }
  int32 getWidth() const { return width; }
  int32 getHeight() const { return height; }
  bool isLoaded() const { return width > 0 && height > 0; }

  // The pixel at (x, y) from the top-left corner; black outside the bitmap.
  CColor getPixel(int32 x, int32 y) const { return getPixel(x, y, 1); }

  static constexpr int32 kDrawnScaleIdStep = 1000;
  static constexpr int32 kMaxDrawnScale = 3;
  // The drawing at a whole scale (1 … kMaxDrawnScale): whether the module
  // has it, its size and its pixels (black outside it or without it).
  bool hasDrawing(int32 drawnScale) const;
  int32 drawingWidth(int32 drawnScale) const;
  int32 drawingHeight(int32 drawnScale) const;
  CColor getPixel(int32 x, int32 y, int32 drawnScale) const;

  static constexpr CColor kTransparentColor = kWhiteCColor;

  // Draws the bitmap from offset (within the bitmap) into dest, clipped to
  // dest: opaque, or leaving out the transparent colour.
  void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = {});
  void drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset = {});

 private:
  struct Drawing {
    int32 width = 0;
    int32 height = 0;
    const std::uint8_t* rows = nullptr;  // first stored row
    int32 rowBytes = 0;
    bool bottomUp = true;
  };
  // A drawable copy at one device scale.
  struct Cached {
    platform::Image* image = nullptr;
    double scale = 0.0;
  };

  static Drawing read(int32 id);
  const Drawing* drawing(int32 drawnScale) const;
  platform::Image* image(bool transparent, double scale);

  int32 resourceId;
  int32 width = 0;
  int32 height = 0;
  Drawing drawings[kMaxDrawnScale];
  Cached opaque;
  Cached transparent;
};

}  // namespace qorv::gui
