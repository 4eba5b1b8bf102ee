// A bitmap loaded from the module's resources by id. Pure white is its
// transparent colour. A resource that is missing or not a 24-bit
// uncompressed bitmap gives a bitmap of width 0 and height 0 that draws
// nothing.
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
  CColor getPixel(int32 x, int32 y) const;

  static constexpr CColor kTransparentColor = kWhiteCColor;

  // Draws the bitmap from offset (within the bitmap) into dest, clipped to
  // dest: opaque, or leaving out the transparent colour.
  void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = {});
  void drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset = {});

 private:
  platform::Image* image(bool transparent);

  int32 resourceId;
  int32 width = 0;
  int32 height = 0;
  const std::uint8_t* rows = nullptr;  // first stored row
  int32 rowBytes = 0;
  bool bottomUp = true;
  platform::Image* opaqueImage = nullptr;
  platform::Image* transparentImage = nullptr;
};

}  // namespace qorv::gui
