// Qorv's editor at the scales hosts and screens ask for: the window's size,
// where the handle sits for 0, 12 and 24 dB, and drags measured in physical
// distance (device pixels over the scale).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "CDrawContext.h"
#include "CFrame.h"
#include "CKnob.h"
#include "Editor.h"
#include "Pictures.h"
#include "RecordingEditHost.h"
#include "Scale.h"
#include "XWindowTest.h"

using namespace edtest;

namespace {

struct Scaled {
  double scale;
  int width, height;  // 135 × 215 at the scale, rounded
};
const Scaled kScales[] = {{1.0, 135, 215}, {1.5, 203, 323}, {2.0, 270, 430}};

constexpr float kGains[] = {0.0f, 0.5f, 1.0f};  // 0, 12 and 24 dB

// The knob's centre in the kit's pixels.
constexpr double kKnobX = 67.0, kKnobY = 107.0;

Picture drawn(qorv::editor::Editor& editor, const Scaled& s) {
  qorv::gui::COffscreenContext context(s.width, s.height, s.scale);
  editor.getFrame()->draw(&context);
  Picture p(s.width, s.height);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const qorv::gui::CColor c = context.getPixel(x, y);
      p.at(x, y) = {c.red, c.green, c.blue};
    }
  return p;
}

// The handle's dot at any scale: what is not white on the face's white
// disc, weighted by darkness, in device pixels.
Point handleAt(const Picture& p, double scale) {
  const double radius = 26.0 * scale;
  double sumX = 0, sumY = 0, weight = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const double dx = x + 0.5 - kKnobX * scale, dy = y + 0.5 - kKnobY * scale;
      if (dx * dx + dy * dy > radius * radius) continue;
      const double w = 255.0 - p.at(x, y).green;
      sumX += w * (x + 0.5);
      sumY += w * (y + 0.5);
      weight += w;
    }
  if (weight == 0) return {-1, -1};
  return {sumX / weight, sumY / weight};
}

}  // namespace

TEST(EditorScale, SizeAndHandleAt0_12And24Decibels) {
  for (const Scaled& s : kScales)
    for (float gain : kGains) {
      SCOPED_TRACE("scale " + std::to_string(s.scale) + ", gain " + std::to_string(gain));
      RecordingEditHost host;
      qorv::editor::Editor editor{host};
      ASSERT_TRUE(editor.setScale(s.scale));
      EXPECT_EQ(editor.getWidth(), s.width);
      EXPECT_EQ(editor.getHeight(), s.height);
      host.gain = gain;
      ASSERT_TRUE(editor.open(nullptr));
      // Laid out in the kit's pixels whatever the scale.
      EXPECT_EQ(editor.getKnob()->getViewSize(), qorv::gui::CRect(37, 77, 97, 137));
      EXPECT_EQ(editor.getFrame()->getDeviceWidth(), s.width);
      const Picture p = drawn(editor, s);
      const WindowPixel place = handlePlace(gain);
      if (s.scale == 1.0) expectEditorPicture(p, place.x, place.y);  // today's pixels
      const Point centre = handleAt(p, s.scale);
      EXPECT_NEAR(centre.x, place.x * s.scale, 1.0);
      EXPECT_NEAR(centre.y, place.y * s.scale, 1.0);
      // Drawn sharp: the 2× artwork's background is the 1× one's twice over
      // only where it is flat; the text's edges have their own pixels.
      EXPECT_EQ(p.at(2, 2), background().at(1, 1));
    }
}

TEST(EditorScale, RefusedScalesKeepTheLastGoodOneAndOthersAreBounded) {
  RecordingEditHost host;
  qorv::editor::Editor editor{host};
  ASSERT_TRUE(editor.setScale(2.0));
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), 0.0, -1.5,
                     std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(editor.setScale(bad)) << bad;
    EXPECT_EQ(editor.getScale(), 2.0);
  }
  EXPECT_TRUE(editor.setScale(0.5));
  EXPECT_EQ(editor.getScale(), 1.0);
  EXPECT_TRUE(editor.setScale(4.0));
  EXPECT_EQ(editor.getScale(), 3.0);
  EXPECT_EQ(editor.getWidth(), 405);
  EXPECT_EQ(editor.getHeight(), 645);
}

TEST(EditorScale, AnOpenEditorTakesANewScaleAtOnce) {
  RecordingEditHost host;
  qorv::editor::Editor editor{host};
  ASSERT_TRUE(editor.open(nullptr));
  ASSERT_TRUE(editor.setScale(2.0));
  EXPECT_EQ(editor.getFrame()->getScale(), 2.0);
  EXPECT_EQ(editor.getFrame()->getDeviceHeight(), 430);
  const Picture p = drawn(editor, kScales[2]);
  const WindowPixel place = handlePlace(0.0f);
  EXPECT_NEAR(handleAt(p, 2.0).x, place.x * 2.0, 1.0);
}

namespace {

class EditorScaleWindowTest : public XWindowTest {
 protected:
  void closeEditor() override { editor.close(); }
  void turn() override { editor.idle(); }

  RecordingEditHost host;
  qorv::editor::Editor editor{host};
};

}  // namespace

// The same physical distance, at each scale, as the X server delivers it:
// a press at a point of the knob (circular mode) and a drag upward (linear
// mode) give the same Gain at every scale.
TEST_F(EditorScaleWindowTest, TheSamePhysicalDragGivesTheSameGain) {
  struct Gesture {
    const char* what;
    int mode;
    double pressX, pressY;  // from the knob's centre, in the kit's pixels
    double moveY;
  };
  const Gesture gestures[] = {
      {"circular, a press right of the centre", qorv::gui::kCircularMode, 20, 0, 0},
      {"circular, a drag to above the centre", qorv::gui::kCircularMode, 20, 0, -20},
      {"linear, 30 pixels up", qorv::gui::kLinearMode, 0, 0, -30},
  };
  for (const Gesture& g : gestures) {
    float atOne = -1.0f;
    for (const Scaled& s : kScales) {
      SCOPED_TRACE(std::string(g.what) + " at " + std::to_string(s.scale));
      host.gain = 0.0f;
      editor.setKnobMode(g.mode);
      ASSERT_TRUE(editor.setScale(s.scale));
      ASSERT_TRUE(editor.open(parentHandle()));
      const auto children = childWindows();
      ASSERT_EQ(children.size(), 1u);
      EXPECT_EQ(children[0].width, static_cast<unsigned>(s.width));
      EXPECT_EQ(children[0].height, static_cast<unsigned>(s.height));
      const int x = static_cast<int>((kKnobX + g.pressX) * s.scale);
      const int y = static_cast<int>((kKnobY + g.pressY) * s.scale);
      moveTo(x, y);
      settle(30);
      host.calls.clear();
      button(true);
      if (g.moveY != 0) {
        moveTo(x - static_cast<int>(g.pressX * s.scale), y + static_cast<int>(g.moveY * s.scale));
        settle(30);
      }
      button(false);
      ASSERT_TRUE(pumpUntil([&] { return !host.calls.empty() && host.calls.back() == "end"; }));
      if (atOne < 0.0f) atOne = host.gain;
      EXPECT_GT(host.gain, 0.0f);
      // The same whole decibel, and within a device pixel's rounding of it.
      EXPECT_EQ(std::lround(host.gain * 24.0f), std::lround(atOne * 24.0f));
      EXPECT_NEAR(host.gain, atOne, 0.01f);
      editor.close();
    }
  }
}

// The system's scale on X11, set as desktops set it: the Xft.dpi resource
// (xrdb) and GDK_SCALE. Changes the display's resources, so it runs only on
// a display of its own (QORV_OWN_DISPLAY, set by its CTest entry).
TEST(SystemScale, FromXftDpiAndGdkScale) {
  if (std::getenv("QORV_OWN_DISPLAY") == nullptr || std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "needs a display of its own";
  struct Case {
    const char* resources;  // for xrdb -load; empty: none
    const char* gdkScale;   // null: unset
    double scale;
    int width;
  };
  const Case cases[] = {
      {"", nullptr, 1.0, 135},
      {"Xft.dpi: 96", nullptr, 1.0, 135},
      {"Xft.antialias: 1\nXft.dpi:\t144\n", nullptr, 1.5, 203},
      {"Xft.dpi: 192", nullptr, 2.0, 270},
      {"Xft.dpi: 480", nullptr, 3.0, 405},
      {"Xft.dpi: 48", nullptr, 1.0, 135},
      {"Xft.dpi: 96", "2", 2.0, 270},
      {"Xft.dpi: 192", "1", 1.0, 135},
      {"Xft.dpi: 144", "two", 1.5, 203},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.resources) + ", GDK_SCALE " + (c.gdkScale ? c.gdkScale : "unset"));
    const std::string command =
        *c.resources != 0 ? "printf '%s\\n' '" + std::string(c.resources) + "' | xrdb -load"
                          : "xrdb -load /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "xrdb (x11-xserver-utils)";
    if (c.gdkScale != nullptr)
      setenv("GDK_SCALE", c.gdkScale, 1);
    else
      unsetenv("GDK_SCALE");
    EXPECT_EQ(qorv::gui::systemScale(nullptr), c.scale);
    RecordingEditHost host;
    qorv::editor::Editor editor{host};
    EXPECT_EQ(editor.getWidth(), c.width);
    // The host's scale counts over the system's.
    ASSERT_TRUE(editor.setScale(1.0));
    EXPECT_EQ(editor.getWidth(), 135);
  }
  unsetenv("GDK_SCALE");
}
