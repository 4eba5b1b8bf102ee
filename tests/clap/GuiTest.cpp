// The editor through the gui extension, embedded in a window of the test's
// own in a real X server: the host pumps the plug-in's X descriptor and
// timer, reads pixels back and sends real input with XTest. Needs DISPLAY
// (scripts/test.sh runs these under Xvfb); without it they are skipped.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClapHost.h"
#include "XWindowTest.h"

using namespace claphost;
using edtest::Picture;

namespace {

class ClapGuiTest : public edtest::XWindowTest {
 protected:
  void SetUp() override {
    XWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    module = std::make_unique<Module>();
    host = std::make_unique<Host>(*module);
    gui = host->extension<qorv::clap::PluginGui>(qorv::clap::kExtGui);
    ASSERT_NE(gui, nullptr);
  }

  // One block with a Gain event at offset 10, processed on a thread that
  // the host knows as its audio thread.
  void processGainOnAudioThread(double db) {
    std::thread audio([&] {
      host->setAudioThread(std::this_thread::get_id());
      Buffers in(64), out(64);
      qorv::clap::AudioBuffer ib = in.buffer(), ob = out.buffer();
      EventList events;
      events.addGain(10, db);
      EXPECT_EQ(host->process(&ib, &ob, 64, &events), qorv::clap::kProcessContinue);
    });
    audio.join();
  }

  void closeEditor() override {
    if (host != nullptr && created) gui->destroy(host->plugin());
    host.reset();
    module.reset();
  }

  const qorv::clap::Plugin* plugin() const { return host->plugin(); }

  void createAndEmbed() {
    ASSERT_TRUE(gui->create(plugin(), "x11", false));
    created = true;
    gui->setScale(plugin(), 1.0);  // in a host's order; the answer does not matter
    qorv::clap::Window w{};
    w.api = "x11";
    w.x11 = parent;
    ASSERT_TRUE(gui->setParent(plugin(), &w));
    ASSERT_TRUE(gui->show(plugin()));
  }

  // One turn of a host's main loop: the plug-in's descriptor when readable,
  // its timer, and on_main_thread when it asked for it.
  void turn() override {
    const int fd = host->registeredFd.load();
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0)
        host->extension<qorv::clap::PluginPosixFdSupport>(qorv::clap::kExtPosixFdSupport)
            ->onFd(plugin(), fd, qorv::clap::kPosixFdRead);
    }
    if (host->timers.load() > 0)
      host->extension<qorv::clap::PluginTimerSupport>(qorv::clap::kExtTimerSupport)
          ->onTimer(plugin(), Host::kTimerId);
    const std::size_t callbacks = host->count("request_callback");
    if (callbacks > callbacksServed) {
      callbacksServed = callbacks;
      plugin()->onMainThread(plugin());
    }
  }

  std::unique_ptr<Module> module;
  std::unique_ptr<Host> host;
  const qorv::clap::PluginGui* gui = nullptr;
  bool created = false;
  std::size_t callbacksServed = 0;
};

}  // namespace

TEST_F(ClapGuiTest, EmbeddedAtAFixedSize) {
  const qorv::clap::Plugin* p = plugin();
  EXPECT_TRUE(gui->isApiSupported(p, "x11", false));
  EXPECT_FALSE(gui->isApiSupported(p, "x11", true));
  EXPECT_FALSE(gui->isApiSupported(p, "wayland", false));
  EXPECT_FALSE(gui->isApiSupported(p, nullptr, false));
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(gui->getPreferredApi(p, &api, &floating));
  EXPECT_STREQ(api, "x11");
  EXPECT_FALSE(floating);
  EXPECT_FALSE(gui->create(p, "x11", true));
  ASSERT_TRUE(gui->create(p, "x11", false));
  created = true;
  EXPECT_FALSE(gui->create(p, "x11", false)) << "one editor at a time";
  std::uint32_t w = 0, h = 0;
  ASSERT_TRUE(gui->getSize(p, &w, &h));  // before set_parent, as qtractor asks
  EXPECT_EQ(w, 135u);
  EXPECT_EQ(h, 215u);
  EXPECT_FALSE(gui->canResize(p));
  qorv::clap::GuiResizeHints hints{};
  EXPECT_FALSE(gui->getResizeHints(p, &hints));
  EXPECT_TRUE(gui->setScale(p, 1.0));
  EXPECT_TRUE(gui->setSize(p, 135, 215));
  EXPECT_FALSE(gui->setSize(p, 270, 430));
  std::uint32_t aw = 300, ah = 100;
  EXPECT_FALSE(gui->adjustSize(p, &aw, &ah));
  EXPECT_FALSE(gui->setTransient(p, nullptr));
  gui->suggestTitle(p, "Qorv");
  EXPECT_EQ(host->timers.load(), 1);

  qorv::clap::Window window{};
  window.api = "x11";
  EXPECT_FALSE(gui->setParent(p, &window)) << "no parent window: nothing to embed in";
  EXPECT_FALSE(gui->setParent(p, nullptr));
  window.api = "win32";
  window.x11 = parent;
  EXPECT_FALSE(gui->setParent(p, &window));
  window.api = "x11";
  ASSERT_TRUE(gui->setParent(p, &window));
  EXPECT_GE(host->registeredFd.load(), 0) << "the X connection's descriptor";
  // Mapped from set_parent on, without a show.
  ASSERT_NO_FATAL_FAILURE(expectEditorChild());
  expectShowing(51, 123);  // 0 dB

  gui->destroy(p);
  created = false;
  EXPECT_EQ(host->registeredFd.load(), -1);
  EXPECT_EQ(host->timers.load(), 0);
  EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
  EXPECT_EQ(host->misplacedCalls(), std::vector<std::string>{});
}

// x11 windows are in physical pixels: set_scale sizes the editor, before
// set_parent and after it; a scale that is none is refused and the last
// one stays.
TEST_F(ClapGuiTest, TheHostsScaleSizesTheEditor) {
  const qorv::clap::Plugin* p = plugin();
  ASSERT_TRUE(gui->create(p, "x11", false));
  created = true;
  struct Case {
    double scale;
    std::uint32_t width, height;
  };
  for (const Case& c : {Case{2.0, 270, 430}, Case{1.5, 203, 323}, Case{1.0, 135, 215}}) {
    SCOPED_TRACE(c.scale);
    ASSERT_TRUE(gui->setScale(p, c.scale));
    EXPECT_FALSE(gui->setScale(p, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(gui->setScale(p, 0.0));
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->getSize(p, &w, &h));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    std::uint32_t aw = c.width, ah = c.height;
    EXPECT_TRUE(gui->adjustSize(p, &aw, &ah));
    EXPECT_TRUE(gui->setSize(p, c.width, c.height));
    EXPECT_FALSE(gui->setSize(p, c.width + 1, c.height));
  }
  ASSERT_TRUE(gui->setScale(p, 2.0));
  qorv::clap::Window window{};
  window.api = "x11";
  window.x11 = parent;
  ASSERT_TRUE(gui->setParent(p, &window));
  auto children = childWindows();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].width, 270u);
  EXPECT_EQ(children[0].height, 430u);
  ASSERT_TRUE(gui->setScale(p, 1.5));
  // The plug-in resizes through its own connection: wait for the server.
  EXPECT_TRUE(pumpUntil([&] {
    children = childWindows();
    return children.size() == 1 && children[0].width == 203u && children[0].height == 323u;
  }));
}

// QORV_DEBUG_SCALE, for trials in real hosts: a line for the scale the host
// gave and one for the window drawn at it, and nothing at all unless it is
// set to something other than empty or "0".
TEST_F(ClapGuiTest, TheScaleTraceIsSilentUnlessAskedFor) {
  const qorv::clap::Plugin* p = plugin();
  struct Case {
    const char* value;
    bool traced;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"1", true}}) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr)
      unsetenv("QORV_DEBUG_SCALE");
    else
      setenv("QORV_DEBUG_SCALE", c.value, 1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(gui->create(p, "x11", false));
    EXPECT_TRUE(gui->setScale(p, 2.0));
    qorv::clap::Window window{};
    window.api = "x11";
    window.x11 = parent;
    EXPECT_TRUE(gui->setParent(p, &window));
    gui->destroy(p);
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("QORV_DEBUG_SCALE");
    if (c.traced) {
      EXPECT_NE(said.find("qorv-scale: clap set_scale 2\n"), std::string::npos) << said;
      EXPECT_NE(said.find("qorv-scale: window opened 270x430 at 2\n"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said.find("qorv-scale"), std::string::npos) << said;
    }
  }
}

TEST_F(ClapGuiTest, PixelsFollowGainAt0_12And24Decibels) {
  host->flushGain(12.0);
  createAndEmbed();
  expectShowing(67, 84);
  host->flushGain(24.0);  // while inactive, on the main thread
  expectShowing(83, 123);
  // From the audio thread: the editor follows at the next main-thread call.
  ASSERT_TRUE(host->activate());
  processGainOnAudioThread(0.0);
  EXPECT_GE(host->count("request_callback"), 1u);
  expectShowing(51, 123);
  // A state load does it too.
  Host other(*module);
  other.flushGain(12.0);
  ASSERT_TRUE(host->load(other.save()));
  expectShowing(67, 84);
}

TEST_F(ClapGuiTest, AnEditorOpenedAfterAStateLoadFollowsTheAudioThread) {
  Host other(*module);
  other.flushGain(12.0);
  ASSERT_TRUE(host->load(other.save()));  // no editor yet
  createAndEmbed();
  ASSERT_TRUE(host->activate());
  processGainOnAudioThread(24.0);
  // Asked for at once, not left to the next timer or X event.
  EXPECT_EQ(host->count("request_callback"), 1u);
  expectShowing(83, 123);
}

TEST_F(ClapGuiTest, ADragGivesGestureBeginValuesAndGestureEnd) {
  createAndEmbed();
  expectShowing(51, 123);
  moveTo(67, 80);  // the top: 12 dB
  button(true);
  pumpUntil([] { return false; }, 50);
  for (auto [x, y] : {std::pair{80, 84}, {90, 93}, {94, 107}}) {
    moveTo(x, y);
    pumpUntil([] { return false; }, 30);
  }
  button(false);
  ASSERT_TRUE(pumpUntil([&] { return host->gainDb() == 20.0; }));  // 225° of 270°: 20 dB
  pumpUntil([] { return false; }, 50);
  EXPECT_GE(host->count("params.request_flush"), 1u);

  // The host flushes (nothing processes): the gesture comes out whole.
  OutputList out;
  host->params().flush(plugin(), nullptr, out.list());
  ASSERT_GE(out.pushed.size(), 3u);
  const auto header = [&](std::size_t i) {
    qorv::clap::EventHeader h;
    std::memcpy(&h, out.pushed[i].data(), sizeof h);
    return h;
  };
  EXPECT_EQ(header(0).type, qorv::clap::kEventParamGestureBegin);
  EXPECT_EQ(header(out.pushed.size() - 1).type, qorv::clap::kEventParamGestureEnd);
  double last = -1.0;
  for (std::size_t i = 1; i + 1 < out.pushed.size(); ++i) {
    ASSERT_EQ(header(i).type, qorv::clap::kEventParamValue) << i;
    ASSERT_EQ(header(i).size, sizeof(qorv::clap::EventParamValue));
    qorv::clap::EventParamValue v;
    std::memcpy(&v, out.pushed[i].data(), sizeof v);
    EXPECT_EQ(v.paramId, 0u);
    EXPECT_EQ(v.noteId, -1);
    EXPECT_EQ(v.value, std::floor(v.value)) << "whole decibels";
    EXPECT_GE(v.value, last);
    last = v.value;
  }
  EXPECT_EQ(last, 20.0);
  for (std::size_t i = 0; i < out.pushed.size(); ++i) {
    qorv::clap::EventParamGesture g;
    std::memcpy(&g, out.pushed[i].data(), sizeof(qorv::clap::EventHeader) + 4);
    EXPECT_EQ(g.paramId, 0u);
  }
  // Nothing is sent twice.
  OutputList again;
  host->params().flush(plugin(), nullptr, again.list());
  EXPECT_TRUE(again.pushed.empty());
  EXPECT_EQ(host->misplacedCalls(), std::vector<std::string>{});
}

TEST_F(ClapGuiTest, AWheelTurnDuringADragStaysInsideItsGesture) {
  createAndEmbed();
  expectShowing(51, 123);
  moveTo(67, 80);
  button(true);
  settle(50);
  // The knob brackets the wheel step as a gesture of its own, inside the drag's.
  button(4, true);
  button(4, false);
  settle(50);
  for (auto [x, y] : {std::pair{80, 84}, {90, 93}, {94, 107}}) {
    moveTo(x, y);
    settle(30);
  }
  button(false);
  ASSERT_TRUE(pumpUntil([&] { return host->gainDb() == 20.0; }));
  settle(50);

  // The host sees one gesture, and its last value is what the plug-in plays.
  OutputList out;
  host->params().flush(plugin(), nullptr, out.list());
  ASSERT_GE(out.pushed.size(), 3u);
  std::vector<std::uint16_t> types;
  for (const auto& e : out.pushed) {
    qorv::clap::EventHeader h;
    std::memcpy(&h, e.data(), sizeof h);
    types.push_back(h.type);
  }
  EXPECT_EQ(std::count(types.begin(), types.end(), qorv::clap::kEventParamGestureBegin), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), qorv::clap::kEventParamGestureEnd), 1);
  EXPECT_EQ(types.front(), qorv::clap::kEventParamGestureBegin);
  EXPECT_EQ(types.back(), qorv::clap::kEventParamGestureEnd);
  qorv::clap::EventParamValue last;
  std::memcpy(&last, out.pushed[out.pushed.size() - 2].data(), sizeof last);
  EXPECT_EQ(last.value, 20.0);
}

TEST_F(ClapGuiTest, AHostWithoutTimersOrDescriptorsGetsNoEditor) {
  Host bare(*module, false);
  const auto* g = bare.extension<qorv::clap::PluginGui>(qorv::clap::kExtGui);
  ASSERT_NE(g, nullptr);
  // The scanner's question is answered as for any host ...
  EXPECT_TRUE(g->isApiSupported(bare.plugin(), "x11", false));
  // ... but nothing would ever run the editor.
  EXPECT_FALSE(g->create(bare.plugin(), "x11", false));
  g->destroy(bare.plugin());  // harmless
}

TEST_F(ClapGuiTest, HostRecordsWithMissingEntriesCountAsNotOffered) {
  static const qorv::clap::HostTimerSupport timers{nullptr, nullptr};
  static const qorv::clap::HostPosixFdSupport fds{nullptr, nullptr, nullptr};
  const qorv::clap::Host broken{qorv::clap::kVersion,
                                nullptr,
                                "broken",
                                "",
                                "",
                                "1",
                                [](const qorv::clap::Host*, const char* id) -> const void* {
                                  if (std::strcmp(id, qorv::clap::kExtTimerSupport) == 0)
                                    return &timers;
                                  if (std::strcmp(id, qorv::clap::kExtPosixFdSupport) == 0)
                                    return &fds;
                                  return nullptr;
                                },
                                [](const qorv::clap::Host*) {},
                                [](const qorv::clap::Host*) {},
                                [](const qorv::clap::Host*) {}};
  const qorv::clap::PluginFactory& f = module->factory();
  const qorv::clap::Plugin* p = f.createPlugin(&f, &broken, "com.tellvane.qorv");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->init(p));
  const auto* g =
      static_cast<const qorv::clap::PluginGui*>(p->getExtension(p, qorv::clap::kExtGui));
  ASSERT_NE(g, nullptr);
  // Nothing to register with: as a host that offers neither.
  EXPECT_FALSE(g->create(p, "x11", false));
  p->destroy(p);
}

TEST_F(ClapGuiTest, TheHostDestroyingItsWindowFirst) {
  createAndEmbed();
  expectShowing(51, 123);
  XDestroyWindow(display, parent);
  parent = 0;
  XSync(display, False);
  pumpUntil([] { return false; }, 100);
  gui->destroy(plugin());
  created = false;
  EXPECT_EQ(host->registeredFd.load(), -1);
}

// A host that destroys the editor from inside request_flush, which the
// knob's press, a move of the drag or the button's release brought about:
// the editor goes from under the knob's own handling, the gesture still
// comes out whole at the next flush, and the plug-in asks nothing more.
TEST_F(ClapGuiTest, DestroyedFromInsideRequestFlushDuringADrag) {
  const struct {
    const char* what;
    std::size_t at;  // the request_flush that destroys
  } cases[] = {{"the press", 1}, {"a move of the drag", 3}, {"the release", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host->flushGain(0.0);
    createAndEmbed();
    expectShowing(51, 123);
    const std::size_t before = host->count("params.request_flush");
    bool releasing = false;
    host->duringRequestFlush = [&] {
      const std::size_t n = host->count("params.request_flush") - before;
      if (created && (c.at == 0 ? releasing : n == c.at)) {
        created = false;
        gui->destroy(plugin());
      }
    };
    moveTo(67, 80);
    button(true);
    for (auto [x, y] : {std::pair{80, 84}, {90, 93}, {94, 107}}) {
      settle(30);
      moveTo(x, y);
    }
    settle(30);
    releasing = true;
    button(false);
    ASSERT_TRUE(pumpUntil([&] { return !created; })) << "no request_flush destroyed the editor";
    host->duringRequestFlush = nullptr;
    EXPECT_EQ(host->registeredFd.load(), -1);
    EXPECT_EQ(host->timers.load(), 0);
    EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));

    OutputList out;
    host->params().flush(plugin(), nullptr, out.list());
    ASSERT_GE(out.pushed.size(), 2u);
    std::vector<std::uint16_t> types;
    for (const auto& e : out.pushed) {
      qorv::clap::EventHeader h;
      std::memcpy(&h, e.data(), sizeof h);
      types.push_back(h.type);
    }
    EXPECT_EQ(types.front(), qorv::clap::kEventParamGestureBegin);
    EXPECT_EQ(types.back(), qorv::clap::kEventParamGestureEnd);
    EXPECT_EQ(std::count(types.begin(), types.end(), qorv::clap::kEventParamGestureEnd), 1);
    const std::size_t asked = host->count("params.request_flush");
    settle(50);
    EXPECT_EQ(host->count("params.request_flush"), asked) << "nothing after the destroy";
    EXPECT_EQ(host->misplacedCalls(), std::vector<std::string>{});
  }
}
