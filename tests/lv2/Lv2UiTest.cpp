// The LV2 UI in a real X server, hosted by a small host of the test's own
// that offers what LV2 hosts offer (ui:parent, ui:resize, ui:touch, the idle
// interface) and records what the UI writes. Input arrives through XTest.
// Needs DISPLAY (scripts/test.sh runs these under Xvfb); skipped without.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LookaheadEditor.h"
#include "LookaheadPictures.h"
#include "Lv2Host.h"
#include "TestHost.h"
#include "XWindowTest.h"

using namespace edtest;

namespace qorv::lv2test {
namespace {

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

class Lv2UiTest : public XWindowTest {
 protected:
  void SetUp() override {
    XWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(uiDescriptor, nullptr) << library().binary;
  }

  void closeEditor() override { cleanup(); }

  // The host's idle calls.
  void turn() override {
    if (ui != nullptr) {
      EXPECT_EQ(idleInterface->idle(ui), 0);
    }
  }

  // Instantiates the UI with the features a host offers (touch and resize
  // only when asked for).
  LV2UI_Handle instantiate(bool withParent = true, bool withExtras = true,
                           const char* pluginUri = nullptr) {
    if (pluginUri == nullptr) pluginUri = uiPluginUri;
    features.clear();
    if (withParent)
      features.push_back({LV2_UI__parent, reinterpret_cast<void*>(std::uintptr_t{parent})});
    if (withExtras) {
      features.push_back({LV2_UI__touch, &touch});
      features.push_back({LV2_UI__resize, &resize});
    }
    for (const LV2_Feature& f : extraFeatures) features.push_back(f);
    featureList.clear();
    for (const LV2_Feature& f : features) featureList.push_back(&f);
    featureList.push_back(nullptr);
    widget = nullptr;
    const LV2UI_Descriptor* d = uiDescriptor;
    ui = d->instantiate(d, pluginUri, "", &Lv2UiTest::write, this, &widget, featureList.data());
    if (ui != nullptr) {
      const void* data = d->extension_data(LV2_UI__idleInterface);
      idleInterface = static_cast<const LV2UI_Idle_Interface*>(data);
    }
    return ui;
  }

  void cleanup() {
    if (ui != nullptr) uiDescriptor->cleanup(ui);
    ui = nullptr;
  }

  // A drag from the handle at 12 dB clockwise to about 20 dB, until the host
  // hears the touch end; whilePressed runs once the first write has come.
  void dragFrom12To20(const std::function<void()>& whilePressed = {}) {
    moveTo(67, 80);
    button(true);
    ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; }));
    if (whilePressed) whilePressed();
    for (auto [x, y] : {std::pair{80, 84}, {90, 93}, {94, 107}}) {
      moveTo(x, y);
      pumpUntil([] { return false; }, 20);
    }
    button(false);
    ASSERT_TRUE(
        pumpUntil([&] { return !events.empty() && events.back().kind == UiEvent::TouchOff; }));
  }

  void portEvent(float db) { portEvent(kGainPort, db); }
  void portEvent(std::uint32_t port, float value) {
    uiDescriptor->port_event(ui, port, sizeof value, 0, &value);
  }

  static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                    std::uint32_t protocol, const void* buffer) {
    auto* self = static_cast<Lv2UiTest*>(const_cast<void*>(controller));
    EXPECT_EQ(size, sizeof(float));
    EXPECT_EQ(protocol, 0u);
    self->events.push_back({UiEvent::Write, port, *static_cast<const float*>(buffer)});
    self->cleanUpIfDue(UiEvent::Write);
  }
  static void onTouch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
    auto* self = static_cast<Lv2UiTest*>(handle);
    const UiEvent::Kind kind = grabbed ? UiEvent::TouchOn : UiEvent::TouchOff;
    self->events.push_back({kind, port, 0.0f});
    self->cleanUpIfDue(kind);
  }
  // A host that cleans the UI up from inside its own callback, at the
  // cleanUpAt-th call of cleanUpOn.
  void cleanUpIfDue(UiEvent::Kind kind) {
    if (kind != cleanUpOn || cleanUpAt == 0) return;
    const auto seen = std::count_if(events.begin(), events.end(),
                                    [&](const UiEvent& e) { return e.kind == kind; });
    if (seen == cleanUpAt) cleanup();
  }
  static int onResize(LV2UI_Feature_Handle handle, int width, int height) {
    static_cast<Lv2UiTest*>(handle)->sizes.push_back({width, height});
    return 0;
  }

  // The plug-in's UI: Qorv's, unless a fixture below says otherwise.
  const LV2UI_Descriptor* uiDescriptor = library().descriptor;
  const char* uiPluginUri = kUri;
  LV2UI_Handle ui = nullptr;
  LV2UI_Widget widget = nullptr;
  const LV2UI_Idle_Interface* idleInterface = nullptr;
  LV2UI_Touch touch{this, &Lv2UiTest::onTouch};
  LV2UI_Resize resize{this, &Lv2UiTest::onResize};
  std::vector<LV2_Feature> features;
  std::vector<LV2_Feature> extraFeatures;  // after the others
  std::vector<const LV2_Feature*> featureList;
  std::vector<UiEvent> events;
  std::vector<std::pair<int, int>> sizes;
  UiEvent::Kind cleanUpOn = UiEvent::Write;
  long cleanUpAt = 0;  // none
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
  const auto names = testhost::exportedNames(library().binary);
  EXPECT_EQ(names, (std::vector<std::string>{"lv2ui_descriptor"}));
}

namespace {

// A host's URID map: each URI's number is its place in the list, from 1.
struct UridMap {
  std::vector<std::string> uris;
  static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& list = static_cast<UridMap*>(handle)->uris;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == uri) return static_cast<LV2_URID>(i + 1);
    list.emplace_back(uri);
    return static_cast<LV2_URID>(list.size());
  }
  LV2_URID_Map feature{this, &UridMap::map};
};

}  // namespace

// The host's ui:scaleFactor, from the options at instantiation and through
// the options interface later: the window's size and what ui:resize hears.
TEST_F(Lv2UiTest, TheHostsScaleFactorSizesTheWindow) {
  UridMap urids;
  const LV2_URID scaleFactor = UridMap::map(&urids, LV2_UI__scaleFactor);
  const LV2_URID atomFloat = UridMap::map(&urids, LV2_ATOM__Float);
  const float two = 2.0f;
  const LV2_Options_Option options[] = {
      {LV2_OPTIONS_INSTANCE, 0, scaleFactor, sizeof two, atomFloat, &two},
      {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
  };
  extraFeatures = {{LV2_URID__map, &urids.feature},
                   {LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)}};
  ASSERT_NE(instantiate(), nullptr);
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{270, 430}}));
  auto children = childWindows();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].width, 270u);
  EXPECT_EQ(children[0].height, 430u);

  const auto* interface = static_cast<const LV2_Options_Interface*>(
      library().descriptor->extension_data(LV2_OPTIONS__interface));
  ASSERT_NE(interface, nullptr);
  for (float factor : {std::numeric_limits<float>::quiet_NaN(), -1.0f, 1.5f}) {
    const LV2_Options_Option change[] = {
        {LV2_OPTIONS_INSTANCE, 0, scaleFactor, sizeof factor, atomFloat, &factor},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    interface->set(ui, change);
  }
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{270, 430}, {203, 323}}))
      << "the scales that are none change nothing";
  XSync(display, False);
  children = childWindows();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].width, 203u);
}

// A child window at (0, 0) of the host's, its size told through ui:resize,
// and the knob where the editor draws 0, 12 and 24 dB, moved by port_event
// without a word back to the host.
TEST_F(Lv2UiTest, OpensInTheParentAndPortEventsMoveTheKnob) {
  ASSERT_NE(instantiate(), nullptr);
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{135, 215}}));
  ::Window child = 0;
  ASSERT_NO_FATAL_FAILURE(expectEditorChild(&child));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(widget), child) << "the widget is the UI's window";
  ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(51, 123); }));
  expectEditorPicture(shot(), 51, 123);
  const struct {
    float db;
    int x, y;
  } places[] = {{12.0f, 67, 84}, {24.0f, 83, 123}, {0.0f, 51, 123}, {36.0f, 83, 123}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.db);
    portEvent(p.db);
    ASSERT_NO_FATAL_FAILURE(expectShowing(p.x, p.y, 30));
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
  ASSERT_NO_FATAL_FAILURE(dragFrom12To20());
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

// A wheel step during a drag is a gesture of the knob's own inside the
// drag's: the host sees one touch, and every write of the drag inside it.
TEST_F(Lv2UiTest, AWheelTurnDuringADragStaysInsideItsTouch) {
  ASSERT_NE(instantiate(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(51, 123); }));
  // The wheel turns while the drag holds the knob.
  ASSERT_NO_FATAL_FAILURE(dragFrom12To20([&] {
    button(4, true);
    button(4, false);
    pumpUntil([] { return false; }, 50);
  }));
  const auto count = [&](UiEvent::Kind kind) {
    return std::count_if(events.begin(), events.end(),
                         [&](const UiEvent& e) { return e.kind == kind; });
  };
  EXPECT_EQ(count(UiEvent::TouchOn), 1);
  EXPECT_EQ(count(UiEvent::TouchOff), 1);
  EXPECT_EQ(events.front().kind, UiEvent::TouchOn);
  EXPECT_EQ(events[events.size() - 2], (UiEvent{UiEvent::Write, kGainPort, 20.0f}));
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

// Feature lists as careless hosts pass them: an entry without a URI (or
// without data too) is passed over, a null entry ends the list, and what
// comes after it is not looked at.
TEST_F(Lv2UiTest, FeatureEntriesWithoutAURIArePassedOver) {
  const LV2_Feature noUri{nullptr, &touch};
  const LV2_Feature nothing{nullptr, nullptr};
  const LV2_Feature parentEntry{LV2_UI__parent, reinterpret_cast<void*>(std::uintptr_t{parent})};
  const LV2_Feature touchEntry{LV2_UI__touch, &touch};
  const LV2_Feature resizeEntry{LV2_UI__resize, &resize};
  const struct {
    const char* what;
    std::vector<const LV2_Feature*> list;
    bool opens;
    bool resized;
  } cases[] = {
      {"no URI before all", {&noUri, &parentEntry, &touchEntry, &resizeEntry, nullptr}, true, true},
      {"no URI and no data between",
       {&parentEntry, &nothing, &touchEntry, &noUri, &resizeEntry, nullptr},
       true,
       true},
      {"only entries without a URI", {&noUri, &nothing, nullptr}, false, false},
      {"the parent after the list's end",
       {&resizeEntry, nullptr, &parentEntry, nullptr},
       false,
       false},
      {"resize after the list's end",
       {&parentEntry, &noUri, nullptr, &resizeEntry, nullptr},
       true,
       false},
  };
  const LV2UI_Descriptor* d = library().descriptor;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sizes.clear();
    widget = nullptr;
    ui = d->instantiate(d, kUri, "", &Lv2UiTest::write, this, &widget, c.list.data());
    EXPECT_EQ(ui != nullptr, c.opens);
    EXPECT_EQ(sizes.size(), c.resized ? 1u : 0u);
    if (ui == nullptr) continue;
    idleInterface =
        static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface));
    ASSERT_NO_FATAL_FAILURE(expectEditorChild());
    cleanup();
    EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
  }
  EXPECT_EQ(d->extension_data(nullptr), nullptr);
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

// A host that cleans the UI up from inside one of its own callbacks during
// a drag: the editor goes from under the knob's handling of the press or
// the move, the touch still ends, and nothing more reaches the host.
TEST_F(Lv2UiTest, CleanupFromInsideTheHostsCallbacksDuringADrag) {
  const struct {
    const char* what;
    UiEvent::Kind on;
    long at;
  } cases[] = {
      {"touch on, as the press begins", UiEvent::TouchOn, 1},
      {"the press's write", UiEvent::Write, 1},
      {"a write of the drag", UiEvent::Write, 3},
      {"touch off, as the button comes up", UiEvent::TouchOff, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    ASSERT_NE(instantiate(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return showsHandleAt(51, 123); }));
    cleanUpOn = c.on;
    cleanUpAt = c.at;
    moveTo(67, 80);
    button(true);
    for (auto [x, y] : {std::pair{80, 84}, {90, 93}, {94, 107}}) {
      pumpUntil([&] { return ui == nullptr; }, 30);
      moveTo(x, y);
    }
    button(false);
    ASSERT_TRUE(pumpUntil([&] { return ui == nullptr; })) << "the host's callback never came";
    cleanUpAt = 0;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (UiEvent{UiEvent::TouchOn, kGainPort, 0.0f}));
    EXPECT_EQ(events.back(), (UiEvent{UiEvent::TouchOff, kGainPort, 0.0f}));
    const auto offs = std::count_if(events.begin(), events.end(),
                                    [](const UiEvent& e) { return e.kind == UiEvent::TouchOff; });
    EXPECT_EQ(offs, 1);
    const std::size_t heard = events.size();
    settle(50);
    EXPECT_EQ(events.size(), heard) << "nothing after the cleanup";
    EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
  }
}

// ---- Qorv Lookahead's UI: the library's second descriptor ----

using namespace edtest::lookahead;

const LV2UI_Descriptor* lookaheadDescriptor() {
  if (library().handle == nullptr) return nullptr;
  auto entry =
      reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library().handle, "lv2ui_descriptor"));
  return entry != nullptr ? entry(1) : nullptr;
}

class LookaheadUiTest : public Lv2UiTest {
 protected:
  LookaheadUiTest() {
    uiDescriptor = lookaheadDescriptor();
    uiPluginUri = kLookaheadUri;
  }
  void SetUp() override {
    Lv2UiTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Room for the editor at 3×: the screen shows what the parent holds.
    XResizeWindow(display, parent, 1200, 900);
    XSync(display, False);
  }

  Picture editorShot() {
    const auto w = childWindows();
    return w.size() == 1 ? windowPicture(display, w[0].id, w[0].width, w[0].height) : Picture{};
  }
  bool showsHandle(int centreX, float value) {
    return lookahead::showsHandle(editorShot(), centreX, value);
  }
  void dragToTheRight(int centreX) {
    lookahead::dragToTheRight(
        centreX, [&](int x, int y) { moveTo(x, y); }, [&](bool down) { button(1, down); },
        [&](int ms) { settle(ms); });
  }
  // Every channel's meter ports as a host forwards the plug-in's outputs.
  void meterEvents(float reductionDb, float peakDbtp) {
    for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
      portEvent(kFirstReductionPort + ch, reductionDb);
      portEvent(kFirstPeakPort + ch, peakDbtp);
    }
  }
  const LV2UI_Resize* uiResize() const {
    return static_cast<const LV2UI_Resize*>(uiDescriptor->extension_data(LV2_UI__resize));
  }
};

TEST(Lv2LookaheadUiDescription, ItsOwnUiBesideQorvsInTheSameLibrary) {
  const LV2UI_Descriptor* d = lookaheadDescriptor();
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->URI, "urn:tellvane:qorv:lookahead#ui");
  const auto entry =
      reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library().handle, "lv2ui_descriptor"));
  EXPECT_EQ(entry(2), nullptr);
  EXPECT_NE(d->extension_data(LV2_UI__resize), nullptr) << "the host may resize it";
  EXPECT_EQ(library().descriptor->extension_data(LV2_UI__resize), nullptr)
      << "Qorv's keeps its size";
  EXPECT_NE(d->extension_data(LV2_UI__idleInterface), nullptr);
  EXPECT_NE(d->extension_data(LV2_OPTIONS__interface), nullptr);
}

TEST_F(LookaheadUiTest, EachPluginsUiRefusesTheOther) {
  EXPECT_EQ(instantiate(true, true, kUri), nullptr);
  uiDescriptor = library().descriptor;
  EXPECT_EQ(instantiate(true, true, kLookaheadUri), nullptr);
  XSync(display, False);
  EXPECT_EQ(children(), 0);
}

// Its window at the base size, the defaults on the knobs (Gain 0 dB,
// Ceiling −1.0 dBTP), host values moving the knobs without a write back.
TEST_F(LookaheadUiTest, OpensAndPortEventsMoveTheKnobsWithoutAnEcho) {
  ASSERT_NE(instantiate(), nullptr);
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{kWidth, kHeight}}));
  const auto windows = childWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].x, 0);
  EXPECT_EQ(windows[0].y, 0);
  EXPECT_EQ(windows[0].width, static_cast<unsigned>(kWidth));
  EXPECT_EQ(windows[0].height, static_cast<unsigned>(kHeight));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(widget), windows[0].id);
  EXPECT_TRUE(pumpUntil([&] { return showsHandle(kGainX, 0.0f); }));
  EXPECT_TRUE(pumpUntil([&] { return showsHandle(kCeilingX, 50.0f / 61.0f); }));
  const struct {
    std::uint32_t port;
    float value;
    int centreX;
    float shown;
  } cases[] = {
      {kGainPort, 6.0f, kGainX, 0.25f},
      {kGainPort, 24.0f, kGainX, 1.0f},
      {kCeilingPort, -6.0f, kCeilingX, 0.0f},
      {kCeilingPort, 0.1f, kCeilingX, 1.0f},
      {kCeilingPort, -3.0f, kCeilingX, 30.0f / 61.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    portEvent(c.port, c.value);
    EXPECT_TRUE(pumpUntil([&] { return showsHandle(c.centreX, c.shown); }));
  }
  EXPECT_TRUE(events.empty()) << "changes from the host are not written back";
}

// A drag from the top to the right: Gain's port gets 12 … 20 dB, Ceiling's
// the dBTP of settings 31 … 51 (−2.9 … −0.9), each step once, increasing,
// between the port's touch on and off; the host's echo moves nothing.
TEST_F(LookaheadUiTest, KnobDragsWritePortValuesInTheirUnits) {
  ASSERT_NE(instantiate(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return showsHandle(kGainX, 0.0f); }));
  const struct {
    int centreX;
    std::uint32_t port;
    float first, last;
  } cases[] = {{kGainX, kGainPort, 12.0f, 20.0f}, {kCeilingX, kCeilingPort, -2.9f, -0.9f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    events.clear();
    dragToTheRight(c.centreX);
    ASSERT_TRUE(
        pumpUntil([&] { return !events.empty() && events.back().kind == UiEvent::TouchOff; }));
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), (UiEvent{UiEvent::TouchOn, c.port, 0.0f}));
    EXPECT_EQ(events.back(), (UiEvent{UiEvent::TouchOff, c.port, 0.0f}));
    EXPECT_EQ(events[1].value, c.first);
    EXPECT_EQ(events[events.size() - 2].value, c.last);
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(events[i].kind, UiEvent::Write);
      EXPECT_EQ(events[i].port, c.port);
      if (i > 1) {
        EXPECT_GT(events[i].value, events[i - 1].value);
      }
    }
    EXPECT_TRUE(pumpUntil([&] { return showsHandle(c.centreX, kAtRight); }));
    const std::size_t written = events.size();
    portEvent(c.port, c.last);
    settle(50);
    EXPECT_TRUE(showsHandle(c.centreX, kAtRight));
    EXPECT_EQ(events.size(), written);
  }
}

// The meter ports' values as the bars' heights (with the hold line at their
// ends); when they fall the holds stay until a click on the meter.
TEST_F(LookaheadUiTest, MeterPortEventsSetTheBarsAndAClickResetsTheHold) {
  ASSERT_NE(instantiate(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return showsHandle(kGainX, 0.0f); }));
  meterEvents(-6.0f, -1.0f);
  const int reduction = qorv::editor::reductionHeight(-6.0f, kMeterHeight) + 1;
  const int peak = qorv::editor::peakHeight(std::pow(10.0f, -1.0f / 20.0f), kMeterHeight) + 1;
  ASSERT_TRUE(pumpUntil([&] {
    const Picture p = editorShot();
    for (int ch = 0; ch < 6; ++ch)
      if (std::abs(barHeight(p, ch, true) - reduction) > 1 ||
          std::abs(barHeight(p, ch, false) - peak) > 1)
        return false;
    return true;
  })) << "bars of "
      << reduction << " and " << peak << " pixels, seen " << [&] {
           std::string t;
           const Picture p = editorShot();
           for (int ch = 0; ch < 6; ++ch)
             t += " " + std::to_string(barHeight(p, ch, true)) + "/" +
                  std::to_string(barHeight(p, ch, false));
           return t;
         }();
  meterEvents(0.0f, -70.0f);
  settle(80);
  const auto holdAt = [&](const Picture& q, int ch) {
    int n = 0;
    for (int y = kMeterTop; y < kMeterTop + kMeterHeight; ++y)
      n += q.at(meterLeft(ch) + 6, y) == kHold ? 1 : 0;
    return n;
  };
  Picture p = editorShot();
  EXPECT_LE(barHeight(p, 2, true), 3) << "the bar falls, its hold stays";
  EXPECT_GT(holdAt(p, 0), 0);
  EXPECT_GT(holdAt(p, 1), 0);
  moveTo(meterLeft(0) + 12, kMeterTop + 100);
  button(1, true);
  button(1, false);
  settle(80);
  p = editorShot();
  EXPECT_EQ(holdAt(p, 0), 0) << "the clicked meter's hold is reset";
  EXPECT_GT(holdAt(p, 1), 0) << "the others keep theirs";
  EXPECT_TRUE(events.empty());
}

// ui:scaleFactor from the options, as for Qorv's UI.
TEST_F(LookaheadUiTest, TheHostsScaleFactorSizesTheWindow) {
  UridMap urids;
  const LV2_URID scaleFactor = UridMap::map(&urids, LV2_UI__scaleFactor);
  const LV2_URID atomFloat = UridMap::map(&urids, LV2_ATOM__Float);
  const float two = 2.0f;
  const LV2_Options_Option options[] = {
      {LV2_OPTIONS_INSTANCE, 0, scaleFactor, sizeof two, atomFloat, &two},
      {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
  };
  extraFeatures = {{LV2_URID__map, &urids.feature},
                   {LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)}};
  ASSERT_NE(instantiate(), nullptr);
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{2 * kWidth, 2 * kHeight}}));
  const auto children = childWindows();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].width, 2u * kWidth);
  EXPECT_EQ(children[0].height, 2u * kHeight);
}

// The host's window edge (ui:resize of the UI): the largest size that fits
// keeping the aspect, 1x … 3x; outside that a non-zero answer and the
// nearest limit, each size the editor takes told back to the host.
TEST_F(LookaheadUiTest, HostResizeKeepsTheAspectWithinOneToThreeTimes) {
  ASSERT_NE(instantiate(), nullptr);
  const LV2UI_Resize* r = uiResize();
  ASSERT_NE(r, nullptr);
  const struct {
    int width, height;
    int answer;
    int takenWidth, takenHeight;
  } cases[] = {
      {495, 400, 0, 495, 323},   {660, 430, 0, 660, 430},        {990, 645, 0, 990, 645},
      {2000, 2000, 1, 990, 645}, {100, 100, 1, kWidth, kHeight}, {400, 215, 0, kWidth, kHeight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    sizes.clear();
    EXPECT_EQ(r->ui_resize(ui, c.width, c.height), c.answer);
    XSync(display, False);
    const auto children = childWindows();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].width, static_cast<unsigned>(c.takenWidth));
    EXPECT_EQ(children[0].height, static_cast<unsigned>(c.takenHeight));
    if (c.takenWidth != c.width || c.takenHeight != c.height) {
      EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{c.takenWidth, c.takenHeight}}));
    } else {
      EXPECT_TRUE(sizes.empty());
    }
  }
}

// 200 UIs instantiated and cleaned up while the plug-in runs on an audio
// thread, its meter outputs forwarded to each UI as a host does: no crash,
// and the audio thread keeps completing blocks.
TEST_F(LookaheadUiTest, TwoHundredCyclesWhileAudioRuns) {
  constexpr std::uint32_t kBlock = 256;
  Instance dsp(world().lookahead(), 48000.0, world().features());
  dsp.setControl(kGainPort, 12.0f);
  dsp.setControl(kCeilingPort, 0.1f);
  for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
    dsp.setControl(kFirstReductionPort + ch, 0.0f);
    dsp.setControl(kFirstPeakPort + ch, 0.0f);
  }
  std::vector<float> in(kBlock), out(kChannels * kBlock);
  for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
    dsp.connect(ch, in.data());
    dsp.connect(kChannels + ch, out.data() + kBlock * ch);
  }
  dsp.activate();
  std::array<std::atomic<float>, 2 * kChannels> outputs{};
  std::atomic<long> blocks{0};
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::size_t frame = 0;
    while (!stop.load()) {
      for (std::uint32_t i = 0; i < kBlock; ++i, ++frame)
        in[i] = 0.5f * static_cast<float>(std::sin(static_cast<double>(frame) * 0.13));
      dsp.run(kBlock);
      for (std::uint32_t k = 0; k < 2 * kChannels; ++k)
        outputs[k].store(dsp.control(kFirstReductionPort + k), std::memory_order_relaxed);
      blocks.fetch_add(1);
    }
  });
  long before = blocks.load();
  for (int cycle = 0; cycle < 200; ++cycle) {
    ASSERT_NE(instantiate(), nullptr) << cycle;
    for (int look = 0; look < 3; ++look) {
      for (std::uint32_t k = 0; k < 2 * kChannels; ++k)
        portEvent(kFirstReductionPort + k, outputs[k].load(std::memory_order_relaxed));
      turn();
    }
    cleanup();
    if (cycle % 50 == 49) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (blocks.load() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_GT(blocks.load(), before) << "the audio thread stalled by cycle " << cycle;
      before = blocks.load();
    }
  }
  stop.store(true);
  audio.join();
  EXPECT_LT(outputs[0].load(), -3.0f) << "the plug-in measured while a UI could look";
  EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
}
}  // namespace
}  // namespace qorv::lv2test
