// The editor of the built Qorv.vst3 as a host opens it: the module loaded
// with dlopen, the component and its controller, createView("editor"), a
// frame with a run loop of the test's own, attached to a window of the
// test's in a real X server. Needs DISPLAY (scripts/test.sh runs these under
// Xvfb); without it they are skipped.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ViewFrame.h"
#include "ViewState.h"
#include "Vst3Host.h"
#include "XWindowTest.h"

using v3test::ViewFrame;
using vst3host::HandlerCall;
using vst3host::kGainId;

namespace {

// The handler's calls as letters: b begin, p perform, e end, r restart.
std::string kinds(const std::vector<HandlerCall>& calls) {
  std::string s;
  for (const auto& c : calls) s += "bper"[c.kind];
  return s;
}

class ViewHostTest : public edtest::XWindowTest {
 protected:
  void SetUp() override {
    XWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    module = std::make_unique<vst3host::Module>();
    ASSERT_TRUE(module->loaded()) << module->error();
    instance = std::make_unique<vst3host::Instance>(*module);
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
    view = instance->controller->createView(qorv::vst3::kEditor);
    ASSERT_NE(view, nullptr);
    qorv::vst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), qorv::vst3::kResultOk);
    EXPECT_EQ(size.right - size.left, 135);
    EXPECT_EQ(size.bottom - size.top, 215);
    ASSERT_EQ(view->isPlatformTypeSupported(qorv::vst3::kPlatformTypeX11EmbedWindowID),
              qorv::vst3::kResultTrue);
    ASSERT_EQ(view->setFrame(&frame), qorv::vst3::kResultOk);
    ASSERT_EQ(view->attached(parentHandle(), qorv::vst3::kPlatformTypeX11EmbedWindowID),
              qorv::vst3::kResultOk);
    EXPECT_EQ(frame.eventHandlers(), 1);
    EXPECT_EQ(frame.timers(), 1);
  }

  // A drag from the knob's top (12 dB) round to 225° of 270° (20 dB), with a
  // wheel step right after the press where asked; done once the host has
  // heard the end.
  void drag(bool wheelStep) {
    moveTo(67, 80);
    button(true);
    settle(50);
    if (wheelStep) {
      button(4, true);
      button(4, false);
      settle(50);
    }
    for (auto [x, y] : {std::pair{80, 84}, {90, 93}, {94, 107}}) {
      moveTo(x, y);
      settle(30);
    }
    button(false);
    ASSERT_TRUE(pumpUntil([&] {
      const auto calls = instance->handler.calls();
      return !calls.empty() && calls.back().kind == HandlerCall::End;
    }));
  }

  std::unique_ptr<vst3host::Module> module;
  std::unique_ptr<vst3host::Instance> instance;
  ViewFrame frame;
  qorv::vst3::IPlugView* view = nullptr;
};

}  // namespace

TEST_F(ViewHostTest, OneEditorAtATimeAndNoWindowBeforeAttached) {
  // As qtractor asks while it scans.
  qorv::vst3::IPlugView* first = instance->controller->createView(qorv::vst3::kEditor);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(instance->controller->createView(qorv::vst3::kEditor), nullptr);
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
  ASSERT_EQ(instance->controller->setParamNormalized(kGainId, 0.5), qorv::vst3::kResultOk);
  expectShowing(67, 84);
  // A loaded state at 24 dB, handed to the controller as hosts do.
  const auto loud = vst3host::stateWithGain(instance->getState(), 1.0f);
  ASSERT_TRUE(loud.has_value());
  vst3host::MemoryStream state(*loud);
  ASSERT_EQ(instance->controller->setComponentState(&state), qorv::vst3::kResultOk);
  expectShowing(83, 123);
  ASSERT_EQ(instance->controller->setParamNormalized(kGainId, 0.0), qorv::vst3::kResultOk);
  expectShowing(51, 123);
  EXPECT_TRUE(instance->handler.calls().empty()) << "a host's change is not reported back";
}

TEST_F(ViewHostTest, ADragGivesBeginPerformEndOnTheComponentHandler) {
  ASSERT_NO_FATAL_FAILURE(open());
  expectShowing(51, 123);
  ASSERT_NO_FATAL_FAILURE(drag(false));
  const auto calls = instance->handler.calls();
  const std::string order = kinds(calls);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order.front(), 'b');
  EXPECT_EQ(order.find_first_not_of('p', 1), order.size() - 1) << order;
  double last = -1.0;
  for (const auto& e : calls) {
    EXPECT_EQ(e.id, kGainId);
    EXPECT_TRUE(e.onMainThread);
    if (e.kind != HandlerCall::Perform) continue;
    EXPECT_EQ(e.value * 24.0, static_cast<double>(static_cast<int>(e.value * 24.0 + 0.5)))
        << "whole decibels";
    EXPECT_GE(e.value, last);
    last = e.value;
  }
  EXPECT_DOUBLE_EQ(last, 20.0 / 24.0);  // 225° of 270°
  EXPECT_DOUBLE_EQ(instance->controller->getParamNormalized(kGainId), last);
}

// The knob brackets a wheel step as a gesture of its own, also inside a
// drag's: the host still hears one begin and one end, the end with the
// mouse's release, so automation recording does not stop early.
TEST_F(ViewHostTest, AWheelStepDuringADragGivesTheHostOneGesture) {
  ASSERT_NO_FATAL_FAILURE(open());
  expectShowing(51, 123);
  ASSERT_NO_FATAL_FAILURE(drag(true));
  settle(50);
  const std::string order = kinds(instance->handler.calls());
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order.front(), 'b') << order;
  EXPECT_EQ(order.find_first_not_of('p', 1), order.size() - 1) << order;
  EXPECT_EQ(order.back(), 'e') << order;
}

// Every reference the host holds, the component's interfaces and the view,
// let go while the editor is open, in either order, without removed(),
// terminate or setComponentHandler(nullptr): the plug-in goes with the last
// one and lets go of the host's objects.
TEST_F(ViewHostTest, ReleasesToZeroWhileTheEditorIsOpen) {
  for (bool viewLast : {true, false}) {
    SCOPED_TRACE(viewLast ? "the view last" : "the view first");
    if (instance == nullptr) instance = std::make_unique<vst3host::Instance>(*module);
    ASSERT_NO_FATAL_FAILURE(open());
    expectShowing(51, 123);
    if (!viewLast) {
      EXPECT_EQ(std::exchange(view, nullptr)->release(), 0u);
    }
    std::exchange(instance->units, nullptr)->release();
    std::exchange(instance->processor, nullptr)->release();
    std::exchange(instance->controller, nullptr)->release();
    EXPECT_EQ(std::exchange(instance->component, nullptr)->release(), viewLast ? 1u : 0u)
        << "the view keeps its controller";
    if (viewLast) {
      settle(50);  // the window still runs
      EXPECT_EQ(std::exchange(view, nullptr)->release(), 0u);
    }
    EXPECT_EQ(frame.eventHandlers() + frame.timers(), 0);
    EXPECT_EQ(frame.references(), 0);
    EXPECT_EQ(instance->handler.held(), 0);
    EXPECT_EQ(instance->context.held(), 0);
    EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
    instance.reset();
  }
}
