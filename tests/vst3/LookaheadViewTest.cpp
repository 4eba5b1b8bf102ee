// Qorv Lookahead's editor view of the built Qorv.vst3 as a host opens it
// (as ViewHostTest.cpp does Qorv's): resizing within and outside its
// limits, the Ceiling knob's gestures on the component handler, the meters
// of a signal whose reduction is known, the hold a click resets, and many
// openings while audio runs. Needs DISPLAY; without it they are skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "ViewFrame.h"
#include "Vst3Host.h"
#include "XWindowTest.h"

using v3test::ViewFrame;
using vst3host::HandlerCall;
using vst3host::kCeilingId;
namespace v = qorv::vst3;
using edtest::Rgb;

namespace {

// The Lookahead's Gain (Qorv's is 2).
constexpr v::ParamID kGainId = 0;
// Meter L: x 175 … 199, y 30 … 180; reduction in its left half from the top.
constexpr int kMeterX = 180, kMeterTop = 30;
constexpr Rgb kReduction{236, 148, 42}, kWell{18, 19, 22}, kHold{255, 255, 255};

class Vst3LookaheadViewTest : public edtest::XWindowTest {
 protected:
  void SetUp() override {
    XWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    module = std::make_unique<vst3host::Module>();
    ASSERT_TRUE(module->loaded()) << module->error();
    instance = std::make_unique<vst3host::Instance>(*module, nullptr, vst3host::kLookaheadCid);
  }

  void TearDown() override {
    stopAudio();
    XWindowTest::TearDown();
  }

  void closeEditor() override {
    stopAudio();
    if (view != nullptr) {
      view->removed();
      view->setFrame(nullptr);
      view->release();
      view = nullptr;
    }
    instance.reset();
    module.reset();
  }

  void turn() override { frame.turn(); }

  void open() {
    view = instance->controller->createView(v::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(&frame), v::kResultOk);
    ASSERT_EQ(view->attached(parentHandle(), v::kPlatformTypeX11EmbedWindowID), v::kResultOk);
  }

  // Blocks of a 1 kHz sine of amplitude on channel L (the others silent),
  // about in real time, on a thread of its own, until stopAudio; Gain 12 dB
  // and the Ceiling Off.
  void startAudio() {
    ASSERT_TRUE(instance->activate(48000.0, 512));
    // A flush first, as hosts send values while nothing plays.
    vst3host::ParameterChanges values;
    values.add(kGainId, 0, 0.5);
    values.add(kCeilingId, 0, 1.0);
    ASSERT_EQ(instance->process(nullptr, nullptr, 0, &values), v::kResultOk);
    audio = std::thread([&] {
      vst3host::Buffers in(512), out(512);
      std::size_t played = 0;
      while (!done.load()) {
        const float a = amplitude.load();
        for (std::size_t i = 0; i < 512; ++i)
          in.samples[0][i] =
              a * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                              static_cast<double>(played + i) / 48000.0));
        played += 512;
        if (instance->process(in.pointers.data(), out.pointers.data(), 512) != v::kResultOk) return;
        blocks.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void stopAudio() {
    done.store(true);
    if (audio.joinable()) audio.join();
  }
  void playBlocks(std::uint64_t n) {
    const std::uint64_t until = blocks.load() + n;
    pumpUntil([&] { return blocks.load() >= until; }, 20000);
  }

  std::unique_ptr<vst3host::Module> module;
  std::unique_ptr<vst3host::Instance> instance;
  ViewFrame frame;
  v::IPlugView* view = nullptr;
  std::thread audio;
  std::atomic<bool> done{false};
  std::atomic<float> amplitude{0.5f};
  std::atomic<std::uint64_t> blocks{0};
};

}  // namespace

TEST_F(Vst3LookaheadViewTest, ResizableFromOnceToThriceItsSizeKeepingItsAspect) {
  view = instance->controller->createView(v::kEditor);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->canResize(), v::kResultTrue);
  void* scale = nullptr;
  ASSERT_EQ(view->queryInterface(v::kIPlugViewContentScaleSupportIid.data(), &scale), v::kResultOk);
  ASSERT_EQ(static_cast<v::IPlugViewContentScaleSupport*>(scale)->setContentScaleFactor(1.0f),
            v::kResultOk);
  static_cast<v::IPlugViewContentScaleSupport*>(scale)->release();
  const struct {
    v::int32 askW, askH, w, h;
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
    v::ViewRect r{10, 20, 10 + c.askW, 20 + c.askH};
    ASSERT_EQ(view->checkSizeConstraint(&r), v::kResultTrue);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right - r.left, c.w);
    EXPECT_EQ(r.bottom - r.top, c.h);
    // onSize takes what checkSizeConstraint answers, and nothing else.
    v::ViewRect asked{0, 0, c.askW, c.askH};
    EXPECT_EQ(view->onSize(&asked) == v::kResultOk, c.askW == c.w && c.askH == c.h);
    v::ViewRect fitting{0, 0, c.w, c.h};
    ASSERT_EQ(view->onSize(&fitting), v::kResultOk);
    v::ViewRect now{};
    ASSERT_EQ(view->getSize(&now), v::kResultOk);
    EXPECT_EQ(now.right - now.left, c.w);
    EXPECT_EQ(now.bottom - now.top, c.h);
  }
  // Attached, the window follows onSize.
  ASSERT_EQ(view->setFrame(&frame), v::kResultOk);
  ASSERT_EQ(view->attached(parentHandle(), v::kPlatformTypeX11EmbedWindowID), v::kResultOk);
  const auto size = [&] {
    const auto c = childWindows();
    return c.size() == 1 ? std::pair{c[0].width, c[0].height} : std::pair{0u, 0u};
  };
  v::ViewRect twice{0, 0, 660, 430};
  ASSERT_EQ(view->onSize(&twice), v::kResultOk);
  pumpUntil([&] { return size().first == 660u; }, 2000);
  EXPECT_EQ(size(), (std::pair{660u, 430u}));
}

TEST_F(Vst3LookaheadViewTest, ACeilingDragGivesBeginPerformEndAndHostChangesAreNotEchoed) {
  ASSERT_NO_FATAL_FAILURE(open());
  settle(100);
  moveTo(125, 60);  // the Ceiling knob's top: its middle
  button(true);
  settle(50);
  for (auto [x, y] : {std::pair{135, 50}, {150, 40}, {165, 30}}) {
    moveTo(x, y);
    settle(30);
  }
  button(false);
  ASSERT_TRUE(pumpUntil([&] {
    const auto calls = instance->handler.calls();
    return !calls.empty() && calls.back().kind == HandlerCall::End;
  }));
  const auto calls = instance->handler.calls();
  std::string order;
  for (const auto& c : calls) order += "bper"[c.kind];
  EXPECT_EQ(order.front(), 'b');
  EXPECT_EQ(order.find_first_not_of('p', 1), order.size() - 1) << order;
  double last = -1.0;
  for (const auto& e : calls) {
    EXPECT_EQ(e.id, kCeilingId);
    if (e.kind != HandlerCall::Perform) continue;
    EXPECT_NEAR(e.value * 61.0, std::round(e.value * 61.0), 1e-5) << "whole settings";
    last = e.value;
  }
  EXPECT_NE(last, 50.0 / 61.0);
  EXPECT_DOUBLE_EQ(instance->controller->getParamNormalized(kCeilingId), last);
  const std::size_t before = instance->handler.calls().size();
  ASSERT_EQ(instance->controller->setParamNormalized(kCeilingId, 10.0 / 61.0), v::kResultOk);
  ASSERT_EQ(instance->controller->setParamNormalized(kGainId, 0.25), v::kResultOk);
  settle(100);
  EXPECT_EQ(instance->handler.calls().size(), before) << "a host's change is not reported back";
}

// Gain 12 dB on a half-scale sine with the Ceiling Off: 6.02 dB under the
// target, the bar reaches round(6.02 / 24 × 150) = 38 rows down. Then a
// quiet sine: the bar goes, the hold stays until a click.
TEST_F(Vst3LookaheadViewTest, MetersShowAKnownReductionAndAClickResetsTheHold) {
  ASSERT_NO_FATAL_FAILURE(open());
  startAudio();
  playBlocks(200);
  edtest::Picture p = shot();
  const int r = 38;
  EXPECT_EQ(p.at(kMeterX, kMeterTop + 2), kReduction);
  EXPECT_EQ(p.at(kMeterX, kMeterTop + r - 4), kReduction);
  EXPECT_EQ(p.at(kMeterX, kMeterTop + r + 4), kWell);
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
}

TEST_F(Vst3LookaheadViewTest, OpenedAndClosed200TimesWhileAudioRuns) {
  startAudio();
  int stalls = 0;
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t before = blocks.load();
    ASSERT_NO_FATAL_FAILURE(open());
    turn();
    view->removed();
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u);
    view = nullptr;
    if (i % 10 == 9 && !pumpUntil([&] { return blocks.load() > before; }, 2000)) ++stalls;
  }
  EXPECT_EQ(stalls, 0);
}
