// The editor of the built Qorv.vst3 as a host opens it: the module loaded
// with dlopen, the component and its controller, createView("editor"), a
// frame with a run loop of the test's own, attached to a window of the
// test's in a real X server. Needs DISPLAY (scripts/test.sh runs these under
// Xvfb); without it they are skipped.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ViewFrame.h"
#include "ViewHost.h"
#include "XWindowTest.h"

using v3test::MemoryStream;
using v3test::ViewFrame;
using v3test::ViewInstance;
using v3test::ViewModule;

namespace {

constexpr vst3::ParamID kGain = 2;

class ViewHostTest : public edtest::XWindowTest {
 protected:
  void SetUp() override {
    XWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    module = std::make_unique<ViewModule>();
    ASSERT_NE(module->factory(), nullptr) << QORV_VST3_PATH;
    instance = std::make_unique<ViewInstance>(*module);
    ASSERT_TRUE(instance->ok());
  }

  void closeEditor() override {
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
    view = instance->controller->createView(vst3::kEditor);
    ASSERT_NE(view, nullptr);
    vst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
    EXPECT_EQ(size.right - size.left, 135);
    EXPECT_EQ(size.bottom - size.top, 215);
    ASSERT_EQ(view->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID),
              vst3::kResultTrue);
    ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
    ASSERT_EQ(view->attached(parentHandle(), vst3::kPlatformTypeX11EmbedWindowID), vst3::kResultOk);
    EXPECT_EQ(frame.eventHandlers(), 1);
    EXPECT_EQ(frame.timers(), 1);
  }

  std::unique_ptr<ViewModule> module;
  std::unique_ptr<ViewInstance> instance;
  ViewFrame frame;
  vst3::IPlugView* view = nullptr;
};

}  // namespace

TEST_F(ViewHostTest, OneEditorAtATimeAndNoWindowBeforeAttached) {
  // As qtractor asks while it scans.
  vst3::IPlugView* first = instance->controller->createView(vst3::kEditor);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(instance->controller->createView(vst3::kEditor), nullptr);
  EXPECT_EQ(instance->controller->createView("other"), nullptr);
  EXPECT_EQ(children(), 0);
  EXPECT_EQ(first->release(), 0u);
  // The controller forgot the view: the next one comes.
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(expectEditorChild());
  expectShowing(51, 123);
}

TEST_F(ViewHostTest, PixelsAt0_12And24Decibels) {
  ASSERT_NO_FATAL_FAILURE(open());
  expectShowing(51, 123);  // a new instance: 0 dB
  ASSERT_EQ(instance->controller->setParamNormalized(kGain, 0.5), vst3::kResultOk);
  expectShowing(67, 84);
  MemoryStream state;
  ASSERT_TRUE(instance->stateWithGain(1.0f, state));
  ASSERT_EQ(instance->controller->setComponentState(&state), vst3::kResultOk);
  expectShowing(83, 123);
  ASSERT_EQ(instance->controller->setParamNormalized(kGain, 0.0), vst3::kResultOk);
  expectShowing(51, 123);
  EXPECT_TRUE(instance->handler.edits.empty()) << "a host's change is not reported back";
  EXPECT_EQ(instance->handler.restarts, 0);
}

TEST_F(ViewHostTest, ADragGivesBeginPerformEndOnTheComponentHandler) {
  ASSERT_NO_FATAL_FAILURE(open());
  expectShowing(51, 123);
  moveTo(67, 80);  // the top: 12 dB
  button(true);
  settle(50);
  for (auto [x, y] : {std::pair{80, 84}, {90, 93}, {94, 107}}) {
    moveTo(x, y);
    settle(30);
  }
  button(false);
  const auto& edits = instance->handler.edits;
  ASSERT_TRUE(pumpUntil([&] { return !edits.empty() && edits.back().kind == 'e'; }));
  const std::string kinds = instance->handler.kinds();
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), 'b');
  EXPECT_EQ(kinds.find_first_not_of('p', 1), kinds.size() - 1) << kinds;
  double last = -1.0;
  for (const auto& e : edits) {
    EXPECT_EQ(e.id, kGain);
    if (e.kind != 'p') continue;
    EXPECT_EQ(e.value * 24.0, static_cast<double>(static_cast<int>(e.value * 24.0 + 0.5)))
        << "whole decibels";
    EXPECT_GE(e.value, last);
    last = e.value;
  }
  EXPECT_DOUBLE_EQ(last, 20.0 / 24.0);  // 225° of 270°
  EXPECT_DOUBLE_EQ(instance->controller->getParamNormalized(kGain), last);
}

// Every reference the host holds, the component's, the controller's and the
// view's, let go while the editor is open, in either order, without removed().
TEST_F(ViewHostTest, ReleasesToZeroWhileTheEditorIsOpen) {
  for (bool viewLast : {true, false}) {
    SCOPED_TRACE(viewLast ? "the view last" : "the view first");
    if (instance == nullptr) instance = std::make_unique<ViewInstance>(*module);
    ASSERT_TRUE(instance->ok());
    ASSERT_NO_FATAL_FAILURE(open());
    expectShowing(51, 123);
    if (!viewLast) std::exchange(view, nullptr)->release();
    // As a host that skips terminate too.
    instance->controller->setComponentHandler(nullptr);
    EXPECT_EQ(std::exchange(instance->controller, nullptr)->release(), 1u + (viewLast ? 1u : 0u));
    EXPECT_EQ(std::exchange(instance->component, nullptr)->release(), viewLast ? 1u : 0u)
        << "the view keeps its controller";
    if (viewLast) {
      settle(50);  // the window still runs
      EXPECT_EQ(std::exchange(view, nullptr)->release(), 0u);
    }
    EXPECT_EQ(frame.eventHandlers() + frame.timers(), 0);
    EXPECT_EQ(frame.references(), 0);
    EXPECT_EQ(instance->handler.references(), 0);
    EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
    instance.reset();
  }
}
