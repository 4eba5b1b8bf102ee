// The LV2 UI in a real X server, hosted by a small host of the test's own
// that offers what LV2 hosts offer (ui:parent, ui:resize, ui:touch, the idle
// interface) and records what the UI writes. Input arrives through XTest.
// Needs DISPLAY (scripts/test.sh runs these under Xvfb); skipped without.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Lv2Host.h"
#include "Pictures.h"

// Xlib's macros (None, Bool, …) after gtest, which uses the same names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace edtest;

namespace qorv::lv2test {
namespace {

constexpr int kParentX = 600, kParentY = 420, kParentWidth = 200, kParentHeight = 260;

struct UiEvent {
  enum Kind { Write, TouchOn, TouchOff } kind;
  std::uint32_t port;
  float value;
  friend bool operator==(const UiEvent&, const UiEvent&) = default;
};

// The UI as lilv describes it, and its library.
struct UiLibrary {
  UiLibrary() {
    LilvUIs* uis = lilv_plugin_get_uis(world().plugin());
    if (uis == nullptr || lilv_uis_size(uis) != 1) return;
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    uri = lilv_node_as_uri(lilv_ui_get_uri(ui));
    x11 = lilv_ui_is_a(ui, world().uri(LV2_UI__X11UI));
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    binary = path;
    lilv_free(path);
    LilvNode* self = lilv_new_uri(world().get(), uri.c_str());
    needsInstanceAccess =
        lilv_world_ask(world().get(), self, world().uri(LV2_CORE__requiredFeature),
                       world().uri(LV2_INSTANCE_ACCESS_URI));
    lilv_node_free(self);
    lilv_uis_free(uis);
    handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(handle, "lv2ui_descriptor"));
    if (entry != nullptr) descriptor = entry(0);
  }
  std::string uri, binary;
  bool x11 = false, needsInstanceAccess = false;
  void* handle = nullptr;
  const LV2UI_Descriptor* descriptor = nullptr;
};

UiLibrary& library() {
  static UiLibrary lib;
  return lib;
}

class Lv2UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr)
      GTEST_SKIP() << "DISPLAY is not set: the UI tests need an X server";
    for (int attempt = 0; attempt < 250 && display == nullptr; ++attempt) {
      display = XOpenDisplay(nullptr);
      if (display == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(display, nullptr) << "DISPLAY is set, but no X server answers";
    ASSERT_NE(library().descriptor, nullptr) << library().binary;
    const ::Window root = DefaultRootWindow(display);
    parent = XCreateSimpleWindow(display, root, kParentX, kParentY, kParentWidth, kParentHeight, 0,
                                 0, 0x336699);
    XMapRaised(display, parent);
    XSync(display, False);
    ::Window child = 0;
    XTranslateCoordinates(display, parent, root, 0, 0, &rootX, &rootY, &child);
  }

  void TearDown() override {
    if (display == nullptr) return;
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    cleanup();
    if (parent != 0) XDestroyWindow(display, parent);
    XCloseDisplay(display);
  }

  // Instantiates the UI with the features a host offers (touch and resize
  // only when asked for).
  LV2UI_Handle instantiate(bool withParent = true, bool withExtras = true,
                           const char* pluginUri = kUri) {
    features.clear();
    if (withParent)
      features.push_back({LV2_UI__parent, reinterpret_cast<void*>(std::uintptr_t{parent})});
    if (withExtras) {
      features.push_back({LV2_UI__touch, &touch});
      features.push_back({LV2_UI__resize, &resize});
    }
    featureList.clear();
    for (const LV2_Feature& f : features) featureList.push_back(&f);
    featureList.push_back(nullptr);
    widget = nullptr;
    const LV2UI_Descriptor* d = library().descriptor;
    ui = d->instantiate(d, pluginUri, "", &Lv2UiTest::write, this, &widget, featureList.data());
    if (ui != nullptr) {
      const void* data = d->extension_data(LV2_UI__idleInterface);
      idleInterface = static_cast<const LV2UI_Idle_Interface*>(data);
    }
    return ui;
  }

  void cleanup() {
    if (ui != nullptr) library().descriptor->cleanup(ui);
    ui = nullptr;
  }

  void portEvent(float db) { library().descriptor->port_event(ui, kGainPort, sizeof db, 0, &db); }

  Picture shot() {
    XImage* image =
        XGetImage(display, parent, 0, 0, kParentWidth, kParentHeight, AllPlanes, ZPixmap);
    Picture p(kParentWidth, kParentHeight);
    if (image == nullptr) return p;
    for (int y = 0; y < kParentHeight; ++y)
      for (int x = 0; x < kParentWidth; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        p.at(x, y) = {static_cast<int>((pixel & image->red_mask) >> 16),
                      static_cast<int>((pixel & image->green_mask) >> 8),
                      static_cast<int>(pixel & image->blue_mask)};
      }
    XDestroyImage(image);
    return p;
  }

  // The host's idle calls until done() holds.
  bool pumpUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ui != nullptr) {
        EXPECT_EQ(idleInterface->idle(ui), 0);
      }
      XSync(display, False);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  bool showsHandleAt(int x, int y) {
    const Point centre = handleCentre(shot());
    return std::abs(centre.x - x) < 0.25 && std::abs(centre.y - y) < 0.25;
  }

  int children() {
    ::Window root = 0, up = 0, *list = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &list, &count) == 0) return -1;
    if (list != nullptr) XFree(list);
    return static_cast<int>(count);
  }

  void moveTo(int x, int y) {
    XTestFakeMotionEvent(display, -1, rootX + x, rootY + y, CurrentTime);
    XSync(display, False);
  }
  void button(bool press) {
    XTestFakeButtonEvent(display, 1, press ? True : False, CurrentTime);
    XSync(display, False);
  }

  static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                    std::uint32_t protocol, const void* buffer) {
    auto* self = static_cast<Lv2UiTest*>(const_cast<void*>(controller));
    EXPECT_EQ(size, sizeof(float));
    EXPECT_EQ(protocol, 0u);
    self->events.push_back({UiEvent::Write, port, *static_cast<const float*>(buffer)});
  }
  static void onTouch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
    static_cast<Lv2UiTest*>(handle)->events.push_back(
        {grabbed ? UiEvent::TouchOn : UiEvent::TouchOff, port, 0.0f});
  }
  static int onResize(LV2UI_Feature_Handle handle, int width, int height) {
    static_cast<Lv2UiTest*>(handle)->sizes.push_back({width, height});
    return 0;
  }

  Display* display = nullptr;
  ::Window parent = 0;
  int rootX = 0, rootY = 0;
  LV2UI_Handle ui = nullptr;
  LV2UI_Widget widget = nullptr;
  const LV2UI_Idle_Interface* idleInterface = nullptr;
  LV2UI_Touch touch{this, &Lv2UiTest::onTouch};
  LV2UI_Resize resize{this, &Lv2UiTest::onResize};
  std::vector<LV2_Feature> features;
  std::vector<const LV2_Feature*> featureList;
  std::vector<UiEvent> events;
  std::vector<std::pair<int, int>> sizes;
};

TEST(Lv2UiDescription, AnX11UiInItsOwnLibraryWithoutInstanceAccess) {
  EXPECT_EQ(library().uri, "urn:tellvane:qorv:ui");
  EXPECT_TRUE(library().x11);
  EXPECT_FALSE(library().needsInstanceAccess);
  EXPECT_NE(library().binary, std::string(QORV_LV2_DSP));
  ASSERT_NE(library().descriptor, nullptr) << dlerror();
  EXPECT_EQ(std::string(library().descriptor->URI), library().uri);
  EXPECT_EQ(library().descriptor, reinterpret_cast<LV2UI_DescriptorFunction>(
                                      dlsym(library().handle, "lv2ui_descriptor"))(0));

  // Only the entry point: the editor's kit and its libraries stay private.
  const std::string command = "nm -D --defined-only '" + library().binary + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  char line[512];
  std::vector<std::string> names;
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    char type = 0;
    char name[400] = {};
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2) names.emplace_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"lv2ui_descriptor"}));
}

// A child window at (0, 0) of the host's, its size told through ui:resize,
// and the knob where the editor draws 0, 12 and 24 dB, moved by port_event
// without a word back to the host.
TEST_F(Lv2UiTest, OpensInTheParentAndPortEventsMoveTheKnob) {
  ASSERT_NE(instantiate(), nullptr);
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{135, 215}}));
  ASSERT_EQ(children(), 1);
  ::Window root = 0, up = 0, *list = nullptr;
  unsigned int count = 0;
  ASSERT_NE(XQueryTree(display, parent, &root, &up, &list, &count), 0);
  ASSERT_EQ(count, 1u);
  const ::Window child = list[0];
  XFree(list);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(widget), child) << "the widget is the UI's window";
  int x = -1, y = -1;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(display, child, &root, &x, &y, &width, &height, &border, &depth);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(width, 135u);
  EXPECT_EQ(height, 215u);
  ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(51, 123); }));
  expectEditorPicture(shot(), 51, 123);
  const struct {
    float db;
    int x, y;
  } places[] = {{12.0f, 67, 84}, {24.0f, 83, 123}, {0.0f, 51, 123}, {36.0f, 83, 123}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.db);
    portEvent(p.db);
    ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(p.x, p.y); }));
    pumpUntil([] { return false; }, 30);
    expectEditorPicture(shot(), p.x, p.y);
  }
  EXPECT_TRUE(events.empty()) << "changes from the host are not written back";
  cleanup();
  EXPECT_TRUE(pumpUntil([&] { return children() == 0; })) << "cleanup removes the window";
}

// A drag from the top (12 dB) to the right writes each whole decibel on the
// way once, in order, between touch on and touch off; the host's echo of
// the last value leaves the knob where the hand left it.
TEST_F(Lv2UiTest, ADragWritesWholeDecibelsBracketedByTouch) {
  ASSERT_NE(instantiate(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(51, 123); }));
  moveTo(67, 80);
  button(true);
  ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; }));
  for (auto [x, y] : {std::pair{80, 84}, {90, 93}, {94, 107}}) {
    moveTo(x, y);
    pumpUntil([] { return false; }, 20);
  }
  button(false);
  ASSERT_TRUE(
      pumpUntil([&] { return !events.empty() && events.back().kind == UiEvent::TouchOff; }));
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), (UiEvent{UiEvent::TouchOn, kGainPort, 0.0f}));
  EXPECT_EQ(events[1], (UiEvent{UiEvent::Write, kGainPort, 12.0f}));
  EXPECT_EQ(events[events.size() - 2], (UiEvent{UiEvent::Write, kGainPort, 20.0f}));
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].kind, UiEvent::Write);
    EXPECT_EQ(events[i].port, kGainPort);
    EXPECT_EQ(events[i].value, std::round(events[i].value));
    if (i > 1) {
      EXPECT_GT(events[i].value, events[i - 1].value);
    }
  }
  const WindowPixel place = handlePlace(225.0f / 270.0f);
  ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(place.x, place.y); }));
  const std::size_t written = events.size();
  portEvent(20.0f);
  pumpUntil([] { return false; }, 50);
  EXPECT_TRUE(showsHandleAt(place.x, place.y));
  EXPECT_EQ(events.size(), written);
}

// Without ui:touch and ui:resize the UI still works: the writes alone.
TEST_F(Lv2UiTest, AHostWithoutTouchOrResizeGetsTheWritesAlone) {
  ASSERT_NE(instantiate(true, false), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(51, 123); }));
  moveTo(67, 80);
  button(true);
  ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
  button(false);
  pumpUntil([] { return false; }, 50);
  EXPECT_EQ(events, (std::vector<UiEvent>{{UiEvent::Write, kGainPort, 12.0f}}));
  EXPECT_TRUE(sizes.empty());
}

TEST_F(Lv2UiTest, RefusesAHostWithoutAParentOrForAnotherPlugin) {
  EXPECT_EQ(instantiate(false), nullptr);
  EXPECT_EQ(instantiate(true, true, "urn:someone:else"), nullptr);
  XSync(display, False);
  EXPECT_EQ(children(), 0);
  EXPECT_TRUE(events.empty());
}

// cleanup in the middle of a drag ends the gesture for the host; the
// plug-in instance can go first, as the UI holds nothing of it.
TEST_F(Lv2UiTest, CleanupDuringADragAndAfterThePluginIsGone) {
  {
    Instance dsp;
    ASSERT_NE(instantiate(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(51, 123); }));
  }
  moveTo(67, 80);
  button(true);
  ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; }));
  cleanup();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (UiEvent{UiEvent::TouchOff, kGainPort, 0.0f}));
  button(false);
  EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
}

}  // namespace
}  // namespace qorv::lv2test
