/*
 * Decodes the artwork's bitmaps from disk and measures or checks a window picture against them,
 * pixel by pixel. Each bitmap is read through art, which keeps it for later calls.
 * expectEditorPicture composes the expected pixels from background, face and handle, then uses
 * handleCentre and inkIn to confirm the handle's place and that some text was drawn. Pixel lookups
 * have no bounds check, so a window must cover the areas read.
 */
#include "Pictures.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

namespace edtest {

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

namespace {

// The caller must ensure that four bytes exist from at. The top byte is widened to unsigned first,
// so a value of 128 or more is not shifted into an int's sign bit.
std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Expects uncompressed 24-bit pixels right after a 54-byte header, bottom row first and blue
// first. A missing or shorter file gives an empty picture.
Picture decode(const std::string& file) {
  std::ifstream in(std::string(QORV_ART_DIR) + "/" + file, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() < 54) return {};
  Picture p(static_cast<int>(le32(bytes, 18)), static_cast<int>(le32(bytes, 22)));
  // Rows are padded to a multiple of four bytes: 135 pixels take 405 bytes, stored as 408.
  const int rowBytes = (p.width * 3 + 3) / 4 * 4;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::size_t at = 54 + static_cast<std::size_t>((p.height - 1 - y) * rowBytes + 3 * x);
      p.at(x, y) = {bytes[at + 2], bytes[at + 1], bytes[at]};
    }
  return p;
}

constexpr Rgb kWhite{255, 255, 255};

}  // namespace

const Picture& art(const std::string& file) {
  // Map entries don't move when others are added, so returned references stay valid. An empty
  // picture from a failed read is kept too.
  static std::map<std::string, Picture> loaded;
  auto found = loaded.find(file);
  if (found == loaded.end()) found = loaded.emplace(file, decode(file)).first;
  return found->second;
}

const Picture& background() { return art("bg128.bmp"); }
const Picture& knobFace() { return art("knob129.bmp"); }
const Picture& knobHandle() { return art("handle130.bmp"); }

Point handleCentre(const Picture& window) {
  double sumX = 0, sumY = 0, weight = 0;
  for (int y = kKnobArea.top; y < kKnobArea.bottom; ++y)
    for (int x = kKnobArea.left; x < kKnobArea.right; ++x) {
      const Rgb face = knobFace().at(x - kKnobArea.left, y - kKnobArea.top);
      const Rgb seen = window.at(x, y);
      // Marks drawn on the face itself are left out, or they would pull the centre towards them.
      if (face != kWhite || seen == kWhite) continue;
      const double w = 255.0 - seen.green;
      sumX += w * (x + 0.5);
      sumY += w * (y + 0.5);
      weight += w;
    }
  if (weight == 0) return {-1, -1};
  return {sumX / weight, sumY / weight};
}

Ink inkIn(const Picture& window, const Area& area) {
  Ink ink;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      if (window.at(x, y) == background().at(x, y)) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
      ++ink.pixels;
    }
  return ink;
}

// Adding 0.5 before the cast rounds to nearest, as both sums are positive. Gain 0.5 gives 90°, so
// x is 37 + 30 = 67 and y is 77 + 7 = 84.
WindowPixel handlePlace(float gain) {
  const double a = (225.0 - 270.0 * static_cast<double>(gain)) * 3.14159265358979323846 / 180.0;
  return {kKnobArea.left + static_cast<int>(30.0 + std::cos(a) * 23.0 + 0.5),
          kKnobArea.top + static_cast<int>(30.0 - std::sin(a) * 23.0 + 0.5)};
}

void expectEditorPicture(const Picture& window, int handleX, int handleY) {
  ASSERT_GE(window.width, 135);
  ASSERT_GE(window.height, 215);
  const Picture& handle = knobHandle();
  const int handleLeft = handleX - handle.width / 2;
  const int handleTop = handleY - handle.height / 2;
  int mismatches = 0;
  for (int y = 0; y < 215 && mismatches < 5; ++y)
    for (int x = 0; x < 135 && mismatches < 5; ++x) {
      const Rgb seen = window.at(x, y);
      if (kReadoutArea.inside(x, y)) {
        // Text over the background: the background, or white blended into it.
        const Rgb under = background().at(x, y);
        // White blended over a colour without green or blue raises green by the coverage, and red
        // by that share of its remaining range. Over red 100, green 128 calls for red near 178;
        // lift is the deviation from that.
        const double lift = (seen.red - under.red) - seen.green * (255.0 - under.red) / 255.0;
        const bool blend = seen == under || (seen.green == seen.blue && std::fabs(lift) <= 2.0);
        if (!blend) {
          ADD_FAILURE() << "read-out pixel " << seen << " at " << x << ", " << y;
          ++mismatches;
        }
        continue;
      }
      Rgb expected = background().at(x, y);
      if (kKnobArea.inside(x, y)) {
        expected = knobFace().at(x - kKnobArea.left, y - kKnobArea.top);
        // White handle pixels count as transparent, so the face shows through them.
        const int hx = x - handleLeft, hy = y - handleTop;
        if (hx >= 0 && hy >= 0 && hx < handle.width && hy < handle.height &&
            handle.at(hx, hy) != kWhite)
          expected = handle.at(hx, hy);
      }
      if (seen != expected) {
        ADD_FAILURE() << "pixel " << x << ", " << y << " is " << seen << ", not " << expected;
        ++mismatches;
      }
    }
  const Point centre = handleCentre(window);
  EXPECT_NEAR(centre.x, handleX, 0.25);
  EXPECT_NEAR(centre.y, handleY, 0.25);
  // A blank read-out passes the pixel loop, since plain background is accepted there; this count
  // catches it.
  const Ink text = inkIn(window, kReadoutArea);
  EXPECT_GT(text.pixels, 10) << "the read-out shows a text";
}

}  // namespace edtest
