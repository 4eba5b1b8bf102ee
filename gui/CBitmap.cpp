#include "CBitmap.h"

#include <cstring>

#include "CDrawContext.h"
#include "Resources.h"
#include "platform/Platform.h"

namespace qorv::gui {

namespace {

constexpr std::size_t kInfoHeaderBytes = 40;

std::int32_t read32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<std::int32_t>(v);
}

std::int32_t read16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

}  // namespace

CBitmap::CBitmap(int32 id) : resourceId(id) {
  const std::span<const std::uint8_t> bytes = findResource(id);
  if (bytes.size() < kInfoHeaderBytes) return;
  const std::uint8_t* h = bytes.data();
  const int32 w = read32(h + 4);
  const int32 hgt = read32(h + 8);
  const bool usable = read32(h) == static_cast<int32>(kInfoHeaderBytes) && read16(h + 12) == 1 &&
                      read16(h + 14) == 24 && read32(h + 16) == 0 && w > 0 && hgt != 0 &&
                      w <= 0x7fff && hgt <= 0x7fff && hgt >= -0x7fff;
  if (!usable) return;
  const int32 absHeight = hgt < 0 ? -hgt : hgt;
  const int32 stride = (w * 3 + 3) / 4 * 4;
  const std::size_t needed =
      kInfoHeaderBytes + static_cast<std::size_t>(stride) * static_cast<std::size_t>(absHeight);
  if (bytes.size() < needed) return;
  width = w;
  height = absHeight;
  rows = h + kInfoHeaderBytes;
  rowBytes = stride;
  bottomUp = hgt > 0;
}

CBitmap::~CBitmap() {
  platform::destroyImage(opaqueImage);
  platform::destroyImage(transparentImage);
}

CColor CBitmap::getPixel(int32 x, int32 y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return kBlackCColor;
  const int32 stored = bottomUp ? height - 1 - y : y;
  const std::uint8_t* p = rows + static_cast<std::ptrdiff_t>(stored) * rowBytes + 3 * x;
  return CColor{p[2], p[1], p[0], 255};
}

platform::Image* CBitmap::image(bool transparent) {
  platform::Image*& slot = transparent ? transparentImage : opaqueImage;
  if (slot == nullptr && isLoaded()) slot = platform::createImage(*this, transparent);
  return slot;
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) {
  if (context == nullptr) return;
  if (platform::Image* i = image(false)) context->drawImage(i, dest, offset);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset) {
  if (context == nullptr) return;
  if (platform::Image* i = image(true)) context->drawImage(i, dest, offset);
}

}  // namespace qorv::gui
