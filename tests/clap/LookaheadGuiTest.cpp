// Qorv Lookahead's editor through the gui extension of the built qorv.clap,
// embedded in a window of the test's own in a real X server (as GuiTest.cpp
// does for Qorv's): resizing within and outside its limits, the Ceiling
// knob's gestures as output events, the meters of a signal whose reduction
// is known, the hold a click resets, and many openings while audio runs.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "ClapHost.h"
#include "XWindowTest.h"

using namespace claphost;
using edtest::Rgb;

namespace {

constexpr char kLookaheadId[] = "com.tellvane.qorv.lookahead";
constexpr std::uint32_t kBaseWidth = 330, kBaseHeight = 215;
constexpr qorv::clap::id kCeilingId = 1;
// Meter L: x 175 … 199, y 30 … 180; reduction in its left half from the top.
constexpr int kMeterX = 180, kMeterTop = 30, kMeterHeight = 150;
constexpr Rgb kReduction{236, 148, 42}, kWell{18, 19, 22}, kHold{255, 255, 255};

class ClapLookaheadGuiTest : public edtest::XWindowTest {
 protected:
  void SetUp() override {
    XWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    module = std::make_unique<Module>();
    host = std::make_unique<Host>(*module, true, kLookaheadId);
    gui = host->extension<qorv::clap::PluginGui>(qorv::clap::kExtGui);
    ASSERT_NE(gui, nullptr);
  }

  void closeEditor() override {
    if (host != nullptr && created) gui->destroy(plugin());
    created = false;
    host.reset();
    module.reset();
  }

  const qorv::clap::Plugin* plugin() const { return host->plugin(); }

  void createAndEmbed() {
    ASSERT_TRUE(gui->create(plugin(), "x11", false));
    created = true;
    ASSERT_TRUE(gui->setScale(plugin(), 1.0));
    qorv::clap::Window w{};
    w.api = "x11";
    w.x11 = parent;
    ASSERT_TRUE(gui->setParent(plugin(), &w));
  }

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

  // Blocks of a 1 kHz sine of amplitude on channel L (the others silent),
  // about in real time, on a thread the host knows as its audio thread,
  // until stopAudio.
  void startAudio() {
    audio = std::thread([&] {
      host->setAudioThread(std::this_thread::get_id());
      Buffers in(512), out(512);
      std::size_t played = 0;
      while (!done.load()) {
        const float a = amplitude.load();
        for (std::size_t i = 0; i < 512; ++i)
          in.samples[0][i] =
              a * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                              static_cast<double>(played + i) / 48000.0));
        played += 512;
        qorv::clap::AudioBuffer ib = in.buffer(), ob = out.buffer();
        if (host->process(&ib, &ob, 512) != qorv::clap::kProcessContinue) return;
        blocks.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void stopAudio() {
    done.store(true);
    if (audio.joinable()) audio.join();
  }
  void TearDown() override {
    stopAudio();
    XWindowTest::TearDown();
  }
  // Pumps the editor until the audio thread has made that many more blocks.
  void playBlocks(std::uint64_t n) {
    const std::uint64_t until = blocks.load() + n;
    pumpUntil([&] { return blocks.load() >= until; }, 20000);
  }

  std::thread audio;
  std::atomic<bool> done{false};
  std::atomic<float> amplitude{0.5f};
  std::atomic<std::uint64_t> blocks{0};
  std::unique_ptr<Module> module;
  std::unique_ptr<Host> host;
  const qorv::clap::PluginGui* gui = nullptr;
  bool created = false;
  std::size_t callbacksServed = 0;
};

}  // namespace

TEST_F(ClapLookaheadGuiTest, ResizableFromOnceToThriceItsSizeKeepingItsAspect) {
  ASSERT_TRUE(gui->create(plugin(), "x11", false));
  created = true;
  ASSERT_TRUE(gui->setScale(plugin(), 1.0));
  EXPECT_TRUE(gui->canResize(plugin()));
  qorv::clap::GuiResizeHints hints{};
  ASSERT_TRUE(gui->getResizeHints(plugin(), &hints));
  EXPECT_TRUE(hints.canResizeHorizontally && hints.canResizeVertically);
  EXPECT_TRUE(hints.preserveAspectRatio);
  EXPECT_EQ(hints.aspectRatioWidth, kBaseWidth);
  EXPECT_EQ(hints.aspectRatioHeight, kBaseHeight);
  const struct {
    std::uint32_t askW, askH, w, h;
  } cases[] = {
      {330, 215, 330, 215},   // its own size
      {660, 430, 660, 430},   // twice
      {990, 645, 990, 645},   // the largest
      {660, 800, 660, 430},   // too tall: the width decides
      {495, 300, 460, 300},   // too wide: the height decides
      {100, 60, 330, 215},    // under the least: the least
      {5000, 4000, 990, 645}  // over the largest: the largest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.askW << " x " << c.askH);
    std::uint32_t w = c.askW, h = c.askH;
    ASSERT_TRUE(gui->adjustSize(plugin(), &w, &h));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    // set_size takes what adjust_size answers, and nothing else.
    EXPECT_EQ(gui->setSize(plugin(), c.askW, c.askH), c.askW == c.w && c.askH == c.h);
    ASSERT_TRUE(gui->setSize(plugin(), w, h));
    std::uint32_t gw = 0, gh = 0;
    ASSERT_TRUE(gui->getSize(plugin(), &gw, &gh));
    EXPECT_EQ(gw, c.w);
    EXPECT_EQ(gh, c.h);
  }
  // Embedded after a resize, the window has the size taken.
  ASSERT_TRUE(gui->setSize(plugin(), 660, 430));
  qorv::clap::Window win{};
  win.api = "x11";
  win.x11 = parent;
  ASSERT_TRUE(gui->setParent(plugin(), &win));
  const auto size = [&] {
    const auto c = childWindows();
    return c.size() == 1 ? std::pair{c[0].width, c[0].height} : std::pair{0u, 0u};
  };
  EXPECT_EQ(size(), (std::pair{660u, 430u}));
  // Open, it follows set_size too.
  ASSERT_TRUE(gui->setSize(plugin(), 330, 215));
  pumpUntil([&] { return size().first == 330u; }, 2000);
  EXPECT_EQ(size(), (std::pair{330u, 215u}));
}

TEST_F(ClapLookaheadGuiTest, QorvsEditorStaysOfAFixedSize) {
  Host qorv(*module);
  const auto* qgui = qorv.extension<qorv::clap::PluginGui>(qorv::clap::kExtGui);
  ASSERT_TRUE(qgui->create(qorv.plugin(), "x11", false));
  EXPECT_FALSE(qgui->canResize(qorv.plugin()));
  qorv::clap::GuiResizeHints hints{};
  EXPECT_FALSE(qgui->getResizeHints(qorv.plugin(), &hints));
  qgui->destroy(qorv.plugin());
}

TEST_F(ClapLookaheadGuiTest, ACeilingDragGivesGestureBeginValuesAndEndOfTheCeiling) {
  createAndEmbed();
  pumpUntil([] { return false; }, 100);
  // The Ceiling knob, centre x 125, from its top around to its right.
  moveTo(125, 60);
  button(true);
  pumpUntil([] { return false; }, 50);
  for (auto [x, y] : {std::pair{135, 50}, {150, 40}, {165, 30}}) {
    moveTo(x, y);
    pumpUntil([] { return false; }, 30);
  }
  button(false);
  pumpUntil([] { return false; }, 100);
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
  for (std::size_t i = 0; i < out.pushed.size(); ++i) {
    if (header(i).type != qorv::clap::kEventParamValue) {
      qorv::clap::EventParamGesture g;
      std::memcpy(&g, out.pushed[i].data(), sizeof(qorv::clap::EventHeader) + 4);
      EXPECT_EQ(g.paramId, kCeilingId);
      continue;
    }
    qorv::clap::EventParamValue v;
    std::memcpy(&v, out.pushed[i].data(), sizeof v);
    EXPECT_EQ(v.paramId, kCeilingId);
    EXPECT_EQ(v.value, std::floor(v.value)) << "whole settings";
    last = v.value;
  }
  double now = -1.0;
  ASSERT_TRUE(host->params().getValue(plugin(), kCeilingId, &now));
  EXPECT_EQ(now, last);
  EXPECT_NE(now, 50.0);  // moved from -1.0 dBTP (pressed at the top: the middle, then turned)
  // A host change moves the knob without an echo.
  EventList events;
  events.addParam(0, kCeilingId, 10.0);
  OutputList none;
  host->params().flush(plugin(), events.list(), none.list());
  pumpUntil([] { return false; }, 100);
  EXPECT_TRUE(none.pushed.empty());
  OutputList after;
  host->params().flush(plugin(), nullptr, after.list());
  EXPECT_TRUE(after.pushed.empty());
}

// Gain 12 dB on a half-scale sine with the Ceiling Off: the engine holds
// it at full scale, 6.02 dB under the target: the bar reaches
// round(6.02 / 24 × 150) = 38 rows down. Then a quiet sine: the bar goes,
// the hold stays until a click.
TEST_F(ClapLookaheadGuiTest, MetersShowAKnownReductionAndAClickResetsTheHold) {
  ASSERT_TRUE(host->activate(48000.0, 1, 512));
  EventList off;
  off.addParam(0, kCeilingId, 61.0);
  off.addGain(0, 12.0);
  OutputList none;
  host->params().flush(plugin(), off.list(), none.list());
  createAndEmbed();
  startAudio();
  playBlocks(200);  // past the latency
  edtest::Picture p = shot();
  const int r = 38;
  EXPECT_EQ(p.at(kMeterX, kMeterTop + 2), kReduction);
  EXPECT_EQ(p.at(kMeterX, kMeterTop + r - 4), kReduction);
  EXPECT_EQ(p.at(kMeterX, kMeterTop + r + 4), kWell);
  // Quiet (no reduction), long enough for its output to come out.
  amplitude.store(0.05f);
  playBlocks(200);
  p = shot();
  EXPECT_EQ(p.at(kMeterX, kMeterTop + 2), kWell);
  EXPECT_EQ(p.at(kMeterX, kMeterTop + r - 1), kHold) << "the hold stays";
  moveTo(kMeterX, kMeterTop + 100);
  button(true);
  button(false);
  pumpUntil([] { return false; }, 150);
  p = shot();
  EXPECT_EQ(p.at(kMeterX, kMeterTop + r - 1), kWell) << "the click reset it";
  EXPECT_EQ(host->misplacedCalls(), std::vector<std::string>{});
}

// The audio thread keeps completing blocks while the editor opens and
// closes 200 times; the meters are wanted only while it is open.
TEST_F(ClapLookaheadGuiTest, OpenedAndClosed200TimesWhileAudioRuns) {
  ASSERT_TRUE(host->activate(48000.0, 1, 256));
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> blocks{0};
  std::thread audio([&] {
    host->setAudioThread(std::this_thread::get_id());
    Buffers in(256), out(256);
    for (std::size_t i = 0; i < 256; ++i) in.samples[0][i] = i % 2 == 0 ? 0.9f : -0.9f;
    while (!done.load()) {
      qorv::clap::AudioBuffer ib = in.buffer(), ob = out.buffer();
      if (host->process(&ib, &ob, 256) != qorv::clap::kProcessContinue) break;
      blocks.fetch_add(1);
    }
  });
  qorv::clap::Window w{};
  w.api = "x11";
  w.x11 = parent;
  std::uint64_t stalls = 0;
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t before = blocks.load();
    ASSERT_TRUE(gui->create(plugin(), "x11", false));
    ASSERT_TRUE(gui->setParent(plugin(), &w));
    turn();
    gui->destroy(plugin());
    // A stall is an audio thread that made no block over the time of ten
    // openings, given time to.
    if (i % 10 == 9) {
      if (!pumpUntil([&] { return blocks.load() > before; }, 2000)) ++stalls;
    }
  }
  done.store(true);
  audio.join();
  EXPECT_EQ(stalls, 0u);
  EXPECT_GT(blocks.load(), 0u);
}
