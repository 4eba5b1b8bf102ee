// Pictures of the editor window, and what it must show: the committed
// artwork, composed as the editor places it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace edtest {

struct Rgb {
  int red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c);

struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Picture() = default;
  Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h)) {}
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
  friend bool operator==(const Picture&, const Picture&) = default;
};

// A committed .bmp of editor/art, decoded.
const Picture& art(const std::string& file);
const Picture& background();  // 128
const Picture& knobFace();    // 129
const Picture& knobHandle();  // 130

struct Area {
  int left, top, right, bottom;  // right and bottom just outside
  bool inside(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
constexpr Area kKnobArea{37, 77, 97, 137};
constexpr Area kReadoutArea{47, 142, 87, 156};

struct Point {
  double x, y;
};

// The centre of the handle's dot (pixels darker than the face's white,
// weighted by darkness, taken at pixel centres) in window pixels.
Point handleCentre(const Picture& window);

struct Ink {
  int left = 1000, top = 1000, right = -1, bottom = -1;  // both ends included
  int pixels = 0;
};
// Where the picture differs from the background within area.
Ink inkIn(const Picture& window, const Area& area);

// Where the handle's centre belongs for gain, in window pixels: on radius
// 23 around the knob's centre at 225° − 270° × gain, rounded as the knob does.
struct WindowPixel {
  int x, y;
};
WindowPixel handlePlace(float gain);

// Checks the whole window for a Gain whose handle centre (in window pixels)
// is handleAt: background everywhere but the knob and the read-out, the
// face with the handle's non-white pixels over it, and white text that stays
// in the read-out's rectangle.
void expectEditorPicture(const Picture& window, int handleX, int handleY);

}  // namespace edtest
