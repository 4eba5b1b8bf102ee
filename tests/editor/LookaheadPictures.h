// What the tests see of Qorv Lookahead's editor on the screen, whichever
// format hosts it: its layout in the kit's pixels (editor/LookaheadEditor.cpp),
// a window's picture, where a knob's handle is and belongs, a meter bar's
// height, and XTest drags of a knob.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

#include "Pictures.h"

namespace edtest::lookahead {

constexpr float kAtRight = 225.0f / 270.0f;  // a knob turned to 0°
constexpr int kWidth = 330, kHeight = 215;
constexpr int kKnobY = 72, kGainX = 45, kCeilingX = 125;
constexpr int kMeterTop = 30, kMeterHeight = 150;
constexpr int meterLeft(int channel) { return 175 + 25 * channel; }
constexpr Rgb kReduction{236, 148, 42};
constexpr Rgb kPeak{92, 200, 112};
constexpr Rgb kHold{255, 255, 255};

// A window as the screen shows it (empty where it cannot be read).
inline Picture windowPicture(Display* display, ::Window w, unsigned width, unsigned height) {
  Picture p(static_cast<int>(width), static_cast<int>(height));
  XImage* image = XGetImage(display, w, 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return p;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      p.at(x, y) = {static_cast<int>((pixel & image->red_mask) >> 16),
                    static_cast<int>((pixel & image->green_mask) >> 8),
                    static_cast<int>(pixel & image->blue_mask)};
    }
  XDestroyImage(image);
  return p;
}

// The centre of a knob's handle: the pixels darker than the face's white
// where the face is white, weighted by darkness.
inline Point handleOf(const Picture& p, int centreX) {
  double sx = 0, sy = 0, weight = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const Rgb seen = p.at(centreX - 30 + x, kKnobY - 30 + y);
      if (knobFace().at(x, y) != Rgb{255, 255, 255} || seen == Rgb{255, 255, 255}) continue;
      const double w = 255.0 - seen.green;
      sx += w * (centreX - 30 + x + 0.5);
      sy += w * (kKnobY - 30 + y + 0.5);
      weight += w;
    }
  return weight == 0 ? Point{-1, -1} : Point{sx / weight, sy / weight};
}

// Where a knob's handle belongs for a value: radius 23 at 225° − 270° v.
inline Point handleFor(int centreX, float value) {
  const double a = (225.0 - 270.0 * static_cast<double>(value)) * std::numbers::pi / 180.0;
  return {centreX + 23.0 * std::cos(a), kKnobY - 23.0 * std::sin(a)};
}

inline bool showsHandle(const Picture& p, int centreX, float value) {
  const Point seen = handleOf(p, centreX);
  const Point want = handleFor(centreX, value);
  return std::abs(seen.x - want.x) < 1.5 && std::abs(seen.y - want.y) < 1.5;
}

// A bar's height: the run of its colour down (or up) the middle of the
// meter's half.
inline int barHeight(const Picture& p, int channel, bool reduction) {
  const int x = meterLeft(channel) + (reduction ? 6 : 18);
  int n = 0;
  for (int y = kMeterTop; y < kMeterTop + kMeterHeight; ++y) {
    const Rgb c = p.at(x, y);
    n += c == (reduction ? kReduction : kPeak) || c == kHold ? 1 : 0;
  }
  return n;
}

// Drags a knob from straight above its centre (0.5) to its right (0°),
// through the fixture's pointer: moveTo, the button, and settle.
inline void dragToTheRight(int centreX, const std::function<void(int, int)>& moveTo,
                           const std::function<void(bool)>& press,
                           const std::function<void(int)>& settle) {
  moveTo(centreX, kKnobY - 24);
  press(true);
  for (auto [dx, dy] : {std::pair{13, -20}, {20, -12}, {25, 0}}) {
    moveTo(centreX + dx, kKnobY + dy);
    settle(20);
  }
  press(false);
  settle(40);
}

}  // namespace edtest::lookahead
