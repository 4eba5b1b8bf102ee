// The kit's small value types: points, rectangles, colours, mouse button
// and modifier bits, keys, text alignment and the standard fonts.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qorv::gui {

using int32 = std::int32_t;

struct CPoint {
  int32 x = 0;
  int32 y = 0;
  friend constexpr bool operator==(const CPoint&, const CPoint&) = default;
};

// left and top lie on the rectangle, right and bottom just outside it.
struct CRect {
  int32 left = 0;
  int32 top = 0;
  int32 right = 0;
  int32 bottom = 0;

  constexpr CRect() = default;
  constexpr CRect(int32 l, int32 t, int32 r, int32 b) : left(l), top(t), right(r), bottom(b) {}

  constexpr int32 width() const { return right - left; }
  constexpr int32 height() const { return bottom - top; }
  constexpr bool isEmpty() const { return right <= left || bottom <= top; }
  constexpr bool pointInside(CPoint p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  constexpr bool rectOverlap(const CRect& r) const {
    return !isEmpty() && !r.isEmpty() && r.left < right && left < r.right && r.top < bottom &&
           top < r.bottom;
  }
  // The smallest rectangle holding both; an empty one adds nothing.
  constexpr CRect& unite(const CRect& r) {
    if (r.isEmpty()) return *this;
    if (isEmpty()) return *this = r;
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.right);
    bottom = std::max(bottom, r.bottom);
    return *this;
  }
  constexpr CRect intersection(const CRect& r) const {
    CRect out(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
              std::min(bottom, r.bottom));
    return out.isEmpty() ? CRect() : out;
  }
  friend constexpr bool operator==(const CRect&, const CRect&) = default;
};

struct CColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend constexpr bool operator==(const CColor&, const CColor&) = default;
};

constexpr CColor kWhiteCColor{255, 255, 255, 255};
constexpr CColor kBlackCColor{0, 0, 0, 255};
constexpr CColor kGreyCColor{128, 128, 128, 255};

// Mouse buttons and modifier keys held during a mouse or wheel event.
enum CButtonState : int32 {
  kLButton = 1 << 0,
  kMButton = 1 << 1,
  kRButton = 1 << 2,
  kShift = 1 << 3,
  kControl = 1 << 4,
  kAlt = 1 << 5,
};

// The kit's key list: the keys a kit control reacts to. Each platform maps
// its own key codes onto it (the keypad's arrows, with Num Lock off, are
// arrows too); every other key is kKeyNone, with the character it types
// where it types one, and goes on to the host.
enum CVirtualKey : std::uint8_t {
  kKeyNone = 0,
  kKeyLeft,
  kKeyUp,
  kKeyRight,
  kKeyDown,
};

struct CKeyCode {
  int32 character = 0;  // a printable ASCII character, or 0
  CVirtualKey virt = kKeyNone;
  int32 modifiers = 0;  // kShift, kControl, kAlt of CButtonState
};

enum CHoriTxtAlign : int32 { kLeftText, kCenterText, kRightText };

// The kit's font table (see fontDescription).
enum CFontId : int32 {
  kSystemFont,
  kNormalFontVeryBig,
  kNormalFontBig,
  kNormalFont,
  kNormalFontSmall,
  kNormalFontSmaller,
  kNormalFontVerySmall,
  kSymbolFont,
  kNumStandardFonts,
};

struct CFontDesc {
  const char* family;
  int32 size;  // character height in pixels
};

// Ids outside the table give kNormalFont.
const CFontDesc& fontDescription(int32 fontId);

}  // namespace qorv::gui
