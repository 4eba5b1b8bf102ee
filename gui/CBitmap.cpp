/*
 * Parses uncompressed 24-bit bitmaps in place from the resource bytes and turns them into platform
 * images on demand. The constructor reads the base drawing and those larger ones whose size is an
 * exact multiple of it. Drawing then asks for an image at the context's scale, which is kept until
 * a different scale is wanted. The parsed drawings point into the resource bytes, so those must
 * outlive the bitmap.
 */
#include "CBitmap.h"

#include <cstring>

#include "CDrawContext.h"
#include "Resources.h"
#include "Scale.h"
#include "platform/Platform.h"

namespace qorv::gui {

namespace {

constexpr std::size_t kInfoHeaderBytes = 40;

// Little-endian, built from the highest byte down in unsigned arithmetic: 01 02 00 00 gives 513.
std::int32_t read32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<std::int32_t>(v);
}

std::int32_t read16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

}  // namespace

CBitmap::Drawing CBitmap::read(int32 id) {
  Drawing d;
  const std::span<const std::uint8_t> bytes = findResource(id);
  if (bytes.size() < kInfoHeaderBytes) return d;
  const std::uint8_t* h = bytes.data();
  const int32 w = read32(h + 4);
  const int32 hgt = read32(h + 8);
  // The size limits keep the negation and the size arithmetic below from overflowing.
  const bool usable = read32(h) == static_cast<int32>(kInfoHeaderBytes) && read16(h + 12) == 1 &&
                      read16(h + 14) == 24 && read32(h + 16) == 0 && w > 0 && hgt != 0 &&
                      w <= 0x7fff && hgt <= 0x7fff && hgt >= -0x7fff;
  if (!usable) return d;
  const int32 absHeight = hgt < 0 ? -hgt : hgt;
  // Rows are padded to a multiple of four bytes: a width of 5 takes 15 bytes, stored as 16.
  const int32 stride = (w * 3 + 3) / 4 * 4;
  const std::size_t needed =
      kInfoHeaderBytes + static_cast<std::size_t>(stride) * static_cast<std::size_t>(absHeight);
  if (bytes.size() < needed) return d;
  d.width = w;
  d.height = absHeight;
  d.rows = h + kInfoHeaderBytes;
  d.rowBytes = stride;
  // A positive height means the last row is stored first; a negative one means top-down.
  d.bottomUp = hgt > 0;
  return d;
}

CBitmap::CBitmap(int32 id) : resourceId(id) {
  drawings[0] = read(id);
  width = drawings[0].width;
  height = drawings[0].height;
  if (!isLoaded()) return;
  for (int32 k = 2; k <= kMaxDrawnScale; ++k) {
    const Drawing d = read(id + (k - 1) * kDrawnScaleIdStep);
    // A larger drawing of any other size is ignored, and its scale counts as absent.
    if (d.width == k * width && d.height == k * height) drawings[k - 1] = d;
  }
}

CBitmap::~CBitmap() {
  platform::destroyImage(opaque.image);
  platform::destroyImage(transparent.image);
}

const CBitmap::Drawing* CBitmap::drawing(int32 drawnScale) const {
  if (drawnScale < 1 || drawnScale > kMaxDrawnScale) return nullptr;
  const Drawing& d = drawings[drawnScale - 1];
  return d.width > 0 ? &d : nullptr;
}

bool CBitmap::hasDrawing(int32 drawnScale) const { return drawing(drawnScale) != nullptr; }

int32 CBitmap::drawingWidth(int32 drawnScale) const {
  const Drawing* d = drawing(drawnScale);
  return d != nullptr ? d->width : 0;
}

int32 CBitmap::drawingHeight(int32 drawnScale) const {
  const Drawing* d = drawing(drawnScale);
  return d != nullptr ? d->height : 0;
}

CColor CBitmap::getPixel(int32 x, int32 y, int32 drawnScale) const {
  const Drawing* d = drawing(drawnScale);
  if (d == nullptr || x < 0 || y < 0 || x >= d->width || y >= d->height) return kBlackCColor;
  // In a bottom-up drawing of height 10, y = 0 is stored row 9.
  const int32 stored = d->bottomUp ? d->height - 1 - y : y;
  const std::uint8_t* p = d->rows + static_cast<std::ptrdiff_t>(stored) * d->rowBytes + 3 * x;
  // Pixels are stored blue, green, red.
  return CColor{p[2], p[1], p[0], 255};
}

// One copy per kind, at the scale last drawn: a frame draws at one scale.
platform::Image* CBitmap::image(bool transparentWhite, double scale) {
  Cached& slot = transparentWhite ? transparent : opaque;
  // The bitmap keeps ownership: a request for another scale destroys this image, so callers must
  // not hold on to it.
  if (slot.image != nullptr && slot.scale == scale) return slot.image;
  platform::destroyImage(slot.image);
  slot = Cached{};
  if (!isLoaded()) return nullptr;
  // The drawing of this scale, else the next larger, else the largest.
  int32 drawn = 1;
  // With drawings 1 and 2, scale 1.5 picks 2 and shrinks it; scale 3 also ends on 2 and enlarges
  // it.
  for (int32 k = 1; k <= kMaxDrawnScale; ++k) {
    if (!hasDrawing(k)) continue;
    drawn = k;
    if (k >= scale) break;
  }
  const int32 w = toDevice(width, scale);
  const int32 h = toDevice(height, scale);
  platform::Image* made = platform::createImage(*this, drawn, transparentWhite);
  if (made != nullptr && (drawingWidth(drawn) != w || drawingHeight(drawn) != h)) {
    platform::Image* filtered = platform::scaleImage(made, w, h);
    platform::destroyImage(made);
    made = filtered;
  }
  // After a failure the slot stays empty, so the next call tries again.
  if (made != nullptr) slot = Cached{made, scale};
  return made;
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) {
  if (context == nullptr) return;
  if (platform::Image* i = image(false, context->getScale())) context->drawImage(i, dest, offset);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset) {
  if (context == nullptr) return;
  if (platform::Image* i = image(true, context->getScale())) context->drawImage(i, dest, offset);
}

}  // namespace qorv::gui
