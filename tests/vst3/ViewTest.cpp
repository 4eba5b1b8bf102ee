// The editor view with a controller of the test's own, embedded in a window
// of the test's in a real X server: the test's frame runs the view's
// descriptor and timer, reads pixels back and sends real input with XTest.
// Needs DISPLAY (scripts/test.sh runs these under Xvfb); without it they are
// skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "GainDb.h"
#include "ViewFrame.h"
#include "XWindowTest.h"
#include "vst3/Gui.h"

using qorv::vst3::EditorView;
using v3test::ViewFrame;

namespace {

constexpr const char* kX11 = qorv::vst3::kPlatformTypeX11EmbedWindowID;

// The controller's side: Gain, the edits as the component handler would get
// them, its object's references, and the view's goodbye.
class Owner final : public qorv::vst3::ViewOwner, public qorv::vst3::FUnknown {
 public:
  struct Edit {
    char kind;  // 'b' begin, 'p' perform, 'e' end
    float value;
    std::thread::id thread;
  };

  qorv::vst3::tresult queryInterface(const qorv::vst3::TUID iid, void** obj) override {
    *obj = nullptr;
    if (!qorv::vst3::kFUnknownIid.matches(iid)) return qorv::vst3::kNoInterface;
    *obj = static_cast<qorv::vst3::FUnknown*>(this);
    addRef();
    return qorv::vst3::kResultOk;
  }
  // Counted, never deleted: the test owns the object; the host holds one.
  qorv::vst3::uint32 addRef() override { return ++refs; }
  qorv::vst3::uint32 release() override { return --refs; }

  qorv::vst3::FUnknown* unknown() noexcept override { return this; }
  void viewGone(EditorView& view) noexcept override {
    gone.push_back(&view);
    refsAtGone = refs.load();
  }

  void beginEdit() override {
    edits.push_back({'b', 0.0f, std::this_thread::get_id()});
    // What the host does in its handler's beginEdit, once.
    if (duringBegin) std::exchange(duringBegin, nullptr)();
  }
  void setGain(float value) override {
    gain.store(value);
    edits.push_back({'p', value, std::this_thread::get_id()});
    if (duringEdit) duringEdit('p');
  }
  void endEdit() override {
    edits.push_back({'e', 0.0f, std::this_thread::get_id()});
    if (duringEdit) duringEdit('e');
  }
  float getGain() const override { return gain.load(); }

  std::string kinds() const {
    std::string s;
    for (const Edit& e : edits) s += e.kind;
    return s;
  }

  std::atomic<float> gain{0.0f};
  std::vector<Edit> edits;
  std::atomic<int> refs{1};
  std::vector<EditorView*> gone;
  int refsAtGone = -1;
  std::function<void()> duringBegin;
  // What the host does in its handler's performEdit and endEdit.
  std::function<void(char kind)> duringEdit;
};

class ViewTest : public edtest::XWindowTest {
 protected:
  void SetUp() override {
    XWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    view = qorv::vst3::createEditorView(owner);
    ASSERT_NE(view, nullptr);
  }

  // As a host closes its editor window: removed, no frame, the last release.
  void closeEditor() override {
    if (view == nullptr) return;
    view->removed();
    view->setFrame(nullptr);
    view->release();
    view = nullptr;
  }

  void turn() override {
    if (loop != nullptr) loop->turn();
  }

  // In a host's order: the frame first, then the window.
  void attach(ViewFrame& f) {
    loop = &f;
    ASSERT_EQ(view->setFrame(&f), qorv::vst3::kResultOk);
    ASSERT_EQ(view->attached(parentHandle(), kX11), qorv::vst3::kResultOk);
  }

  // A drag from the knob's top (12 dB) round to 225° of 270° (20 dB). The
  // press has begun the gesture when this returns, however slowly a loaded
  // machine brings it in.
  void pressAtTheTop() {
    moveTo(67, 80);
    button(true);
    ASSERT_TRUE(pumpUntil([&] { return !owner.edits.empty(); })) << "the press began nothing";
    EXPECT_EQ(owner.kinds().front(), 'b');
  }
  void dragRound() {
    for (auto [x, y] : {std::pair{80, 84}, {90, 93}, {94, 107}}) {
      moveTo(x, y);
      settle(30);
    }
  }

  Owner owner;
  ViewFrame frame;
  ViewFrame* loop = nullptr;
  EditorView* view = nullptr;
};

}  // namespace

TEST_F(ViewTest, AnswersBeforeAnyWindow) {
  EXPECT_EQ(view->isPlatformTypeSupported(kX11), qorv::vst3::kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(qorv::vst3::kPlatformTypeHWND), qorv::vst3::kResultFalse);
  EXPECT_EQ(view->isPlatformTypeSupported("NSView"), qorv::vst3::kResultFalse);
  EXPECT_EQ(view->isPlatformTypeSupported(nullptr), qorv::vst3::kResultFalse);

  qorv::vst3::ViewRect size{7, 7, 7, 7};
  ASSERT_EQ(view->getSize(&size), qorv::vst3::kResultOk);  // as a host sizes its window
  EXPECT_EQ(size.left, 0);
  EXPECT_EQ(size.top, 0);
  EXPECT_EQ(size.right, 135);
  EXPECT_EQ(size.bottom, 215);
  EXPECT_EQ(view->getSize(nullptr), qorv::vst3::kInvalidArgument);
  EXPECT_EQ(view->canResize(), qorv::vst3::kResultFalse);
  qorv::vst3::ViewRect asked{10, 20, 400, 500};
  EXPECT_EQ(view->checkSizeConstraint(&asked), qorv::vst3::kResultTrue);
  EXPECT_EQ(asked.left, 10);
  EXPECT_EQ(asked.top, 20);
  EXPECT_EQ(asked.right, 145);
  EXPECT_EQ(asked.bottom, 235);
  qorv::vst3::ViewRect same{5, 5, 140, 220}, bigger{0, 0, 270, 430};
  EXPECT_EQ(view->onSize(&same), qorv::vst3::kResultOk);
  EXPECT_EQ(view->onSize(&bigger), qorv::vst3::kResultFalse);
  EXPECT_EQ(view->onSize(nullptr), qorv::vst3::kInvalidArgument);
  EXPECT_EQ(view->onKeyDown(u'a', 0, 0), qorv::vst3::kResultFalse);
  EXPECT_EQ(view->onWheel(1.0f), qorv::vst3::kResultFalse);

  // Each interface is its own sub-object, and each leads back to the others.
  void* unknown = nullptr;
  void* plugView = nullptr;
  void* scale = nullptr;
  ASSERT_EQ(view->queryInterface(qorv::vst3::kFUnknownIid.data(), &unknown), qorv::vst3::kResultOk);
  ASSERT_EQ(view->queryInterface(qorv::vst3::kIPlugViewIid.data(), &plugView),
            qorv::vst3::kResultOk);
  ASSERT_EQ(view->queryInterface(qorv::vst3::kIPlugViewContentScaleSupportIid.data(), &scale),
            qorv::vst3::kResultOk);
  EXPECT_EQ(unknown, static_cast<qorv::vst3::IPlugView*>(view));
  EXPECT_EQ(plugView, static_cast<qorv::vst3::IPlugView*>(view));
  EXPECT_NE(scale, plugView);
  auto* scaling = static_cast<qorv::vst3::IPlugViewContentScaleSupport*>(scale);
  EXPECT_EQ(scaling->setContentScaleFactor(1.0f), qorv::vst3::kResultOk);
  EXPECT_EQ(scaling->setContentScaleFactor(0.0f), qorv::vst3::kResultFalse) << "no scale";
  void* back = nullptr;
  ASSERT_EQ(scaling->queryInterface(qorv::vst3::kIPlugViewIid.data(), &back),
            qorv::vst3::kResultOk);
  EXPECT_EQ(back, plugView);
  for (const qorv::vst3::Uid& other : {qorv::vst3::kITimerHandlerIid, qorv::vst3::kIEventHandlerIid,
                                       qorv::vst3::kIEditControllerIid}) {
    void* none = &back;
    EXPECT_EQ(view->queryInterface(other.data(), &none), qorv::vst3::kNoInterface);
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_EQ(view->queryInterface(qorv::vst3::kIPlugViewIid.data(), nullptr),
            qorv::vst3::kInvalidArgument);
  // Four references handed out above, one the test's own.
  EXPECT_EQ(view->addRef(), 6u);
  for (int i = 0; i < 4; ++i) view->release();
  EXPECT_EQ(view->release(), 1u);

  EXPECT_EQ(children(), 0) << "no window before attached";
  EXPECT_TRUE(owner.edits.empty());
}

// The host's content scale: the size before the window, the window's, and
// the host's frame told of a new scale while attached.
TEST_F(ViewTest, TheHostsContentScaleSizesTheView) {
  void* found = nullptr;
  ASSERT_EQ(view->queryInterface(qorv::vst3::kIPlugViewContentScaleSupportIid.data(), &found),
            qorv::vst3::kResultOk);
  auto* scaling = static_cast<qorv::vst3::IPlugViewContentScaleSupport*>(found);
  EXPECT_EQ(scaling->setContentScaleFactor(2.0f), qorv::vst3::kResultOk);
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(scaling->setContentScaleFactor(bad), qorv::vst3::kResultFalse) << bad;
  qorv::vst3::ViewRect size{};
  ASSERT_EQ(view->getSize(&size), qorv::vst3::kResultOk);
  EXPECT_EQ(size.right, 270);
  EXPECT_EQ(size.bottom, 430);
  qorv::vst3::ViewRect asked{10, 20, 0, 0};
  EXPECT_EQ(view->checkSizeConstraint(&asked), qorv::vst3::kResultTrue);
  EXPECT_EQ(asked.right, 280);
  EXPECT_EQ(asked.bottom, 450);
  qorv::vst3::ViewRect scaled{0, 0, 270, 430}, unscaled{0, 0, 135, 215};
  EXPECT_EQ(view->onSize(&scaled), qorv::vst3::kResultOk);
  EXPECT_EQ(view->onSize(&unscaled), qorv::vst3::kResultFalse);

  ASSERT_NO_FATAL_FAILURE(attach(frame));
  auto children = childWindows();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].width, 270u);
  EXPECT_EQ(children[0].height, 430u);
  EXPECT_EQ(frame.resizeRequests(), 0);
  EXPECT_EQ(scaling->setContentScaleFactor(1.5f), qorv::vst3::kResultOk);
  EXPECT_EQ(frame.resizeRequests(), 1);
  EXPECT_EQ(frame.lastResize.right, 203);
  EXPECT_EQ(frame.lastResize.bottom, 323);
  // The editor resizes over its own connection: the server may take it
  // after a query of ours, so wait for it a while.
  for (int tries = 0; tries < 200; ++tries) {
    XSync(display, False);
    children = childWindows();
    if (children.size() == 1 && children[0].width == 203u) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].width, 203u);
  EXPECT_EQ(children[0].height, 323u);
  scaling->release();
}

// Rectangles with corners anywhere in 32 bits: the sizes between them, and
// our size added to a corner, need more than 32; what does not fit is
// refused and left as it was.
TEST_F(ViewTest, RectanglesAtTheEndsOf32BitsNeitherOverflowNorFit) {
  constexpr qorv::vst3::int32 lo = INT32_MIN, hi = INT32_MAX;
  const struct {
    const char* what;
    qorv::vst3::ViewRect rect;
    qorv::vst3::tresult answer;
  } sizes[] = {
      {"from the least to the greatest", {lo, lo, hi, hi}, qorv::vst3::kResultFalse},
      {"from the greatest to the least", {hi, hi, lo, lo}, qorv::vst3::kResultFalse},
      {"ours, at the least corner", {lo, lo, lo + 135, lo + 215}, qorv::vst3::kResultOk},
      {"ours, up to the greatest corner", {hi - 135, hi - 215, hi, hi}, qorv::vst3::kResultOk},
      {"ours less 2^32 wide, ours in 32 bits", {hi, 0, lo + 134, 215}, qorv::vst3::kResultFalse},
  };
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.what);
    qorv::vst3::ViewRect r = c.rect;
    EXPECT_EQ(view->onSize(&r), c.answer);
  }
  const struct {
    const char* what;
    qorv::vst3::ViewRect rect;
    qorv::vst3::tresult answer;
    qorv::vst3::int32 right, bottom;  // after the call
  } constraints[] = {
      {"at the greatest corner", {hi, hi, 0, 0}, qorv::vst3::kResultFalse, 0, 0},
      {"one too far right", {hi - 134, 0, 7, 7}, qorv::vst3::kResultFalse, 7, 7},
      {"one too far down", {0, hi - 214, 7, 7}, qorv::vst3::kResultFalse, 7, 7},
      {"up to the greatest corner", {hi - 135, hi - 215, 0, 0}, qorv::vst3::kResultTrue, hi, hi},
      {"at the least corner", {lo, lo, hi, hi}, qorv::vst3::kResultTrue, lo + 135, lo + 215},
  };
  for (const auto& c : constraints) {
    SCOPED_TRACE(c.what);
    qorv::vst3::ViewRect r = c.rect;
    EXPECT_EQ(view->checkSizeConstraint(&r), c.answer);
    EXPECT_EQ(r.left, c.rect.left);
    EXPECT_EQ(r.top, c.rect.top);
    EXPECT_EQ(r.right, c.right);
    EXPECT_EQ(r.bottom, c.bottom);
  }
}

TEST_F(ViewTest, AttachedInsideTheHostsWindowWithItsRunLoop) {
  for (int round = 0; round < 2; ++round) {  // a host may open the same view again
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(attach(frame));
    EXPECT_EQ(frame.references(), 2) << "the frame and its run loop, kept";
    EXPECT_EQ(frame.eventHandlers(), 1);
    EXPECT_GE(frame.descriptor(), 0) << "the X connection's descriptor";
    EXPECT_EQ(frame.timers(), 1);
    EXPECT_GT(frame.interval(), 0u);
    EXPECT_EQ(view->attached(parentHandle(), kX11), qorv::vst3::kResultFalse)
        << "one window at a time";
    // Mapped from attached on.
    ASSERT_NO_FATAL_FAILURE(expectEditorChild());
    expectShowing(51, 123);  // 0 dB

    EXPECT_EQ(view->removed(), qorv::vst3::kResultOk);
    EXPECT_EQ(frame.eventHandlers(), 0);
    EXPECT_EQ(frame.timers(), 0);
    EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
    EXPECT_EQ(view->setFrame(nullptr), qorv::vst3::kResultOk);
    EXPECT_EQ(frame.references(), 0);
  }
  EXPECT_EQ(frame.log(), (std::vector<std::string>{"event", "timer", "-event", "-timer", "event",
                                                   "timer", "-event", "-timer"}));
  EXPECT_EQ(frame.resizeRequests(), 0) << "a fixed size";
  EXPECT_TRUE(owner.edits.empty());
}

TEST_F(ViewTest, RefusedWithoutARunLoopOrAWindow) {
  ViewFrame bare(false);
  const struct {
    const char* what;
    ViewFrame* frame;
    bool parent;
    const char* type;
  } cases[] = {
      {"no frame", nullptr, true, kX11},
      {"a frame without a run loop", &bare, true, kX11},
      {"no parent window", &frame, false, kX11},
      {"a Windows parent", &frame, true, qorv::vst3::kPlatformTypeHWND},
      {"no platform type", &frame, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(view->setFrame(c.frame), qorv::vst3::kResultOk);
    EXPECT_EQ(view->attached(c.parent ? parentHandle() : nullptr, c.type),
              qorv::vst3::kResultFalse);
    EXPECT_EQ(children(), 0);
    EXPECT_EQ(frame.eventHandlers() + frame.timers(), 0);
    EXPECT_EQ(view->removed(), qorv::vst3::kResultOk) << "harmless";
  }
  ASSERT_EQ(view->setFrame(nullptr), qorv::vst3::kResultOk);
  EXPECT_EQ(bare.references(), 0);
  EXPECT_EQ(frame.references(), 0);
  // And the view still opens in a proper frame.
  ASSERT_NO_FATAL_FAILURE(attach(frame));
  expectShowing(51, 123);
}

TEST_F(ViewTest, PixelsFollowGainAt0_12And24Decibels) {
  owner.gain = 0.5f;  // before the window: it opens at 12 dB
  ASSERT_NO_FATAL_FAILURE(attach(frame));
  expectShowing(67, 84);
  // As the controller reports a host's change, here from another thread.
  owner.gain = 1.0f;
  std::thread([&] { view->gainChanged(); }).join();
  expectShowing(83, 123);
  owner.gain = 0.0f;
  view->gainChanged();
  expectShowing(51, 123);
  EXPECT_TRUE(owner.edits.empty()) << "a host's change is not reported back";
}

TEST_F(ViewTest, ADragGivesBeginPerformEndInOrder) {
  ASSERT_NO_FATAL_FAILURE(attach(frame));
  expectShowing(51, 123);
  ASSERT_NO_FATAL_FAILURE(pressAtTheTop());
  dragRound();
  button(false);
  ASSERT_TRUE(pumpUntil([&] { return qorv::gainDbOf(owner.gain.load()) == 20; }));
  settle(50);

  const std::string kinds = owner.kinds();
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), 'b');
  EXPECT_EQ(kinds.back(), 'e');
  EXPECT_EQ(kinds.find_first_not_of('p', 1), kinds.size() - 1) << kinds;
  float last = -1.0f;
  for (const auto& e : owner.edits) {
    EXPECT_EQ(e.thread, std::this_thread::get_id()) << "the UI thread only";
    if (e.kind != 'p') continue;
    EXPECT_GE(e.value, last);
    last = e.value;
  }
  EXPECT_EQ(qorv::gainDbOf(last), 20);
}

TEST_F(ViewTest, RemovedDuringADragEndsTheGesture) {
  ASSERT_NO_FATAL_FAILURE(attach(frame));
  expectShowing(51, 123);
  ASSERT_NO_FATAL_FAILURE(pressAtTheTop());
  dragRound();
  ASSERT_EQ(owner.kinds().front(), 'b');
  ASSERT_NE(owner.kinds().back(), 'e');
  EXPECT_EQ(view->removed(), qorv::vst3::kResultOk);
  EXPECT_EQ(owner.kinds().back(), 'e');
  EXPECT_EQ(frame.eventHandlers() + frame.timers(), 0);
  const std::size_t edits = owner.edits.size();
  button(false);
  settle(50);
  EXPECT_EQ(owner.edits.size(), edits) << "nothing after the end";
  EXPECT_EQ(children(), 0);
}

// A host that frees the view without removed() or setFrame(nullptr), here in
// the middle of a drag: the gesture ends, the run loop and the frame are let
// go, the window goes, the controller hears of it and keeps only its own
// references.
TEST_F(ViewTest, TheHostsLastReleaseWhileAttached) {
  ASSERT_NO_FATAL_FAILURE(attach(frame));
  expectShowing(51, 123);
  ASSERT_NO_FATAL_FAILURE(pressAtTheTop());
  dragRound();
  EXPECT_EQ(owner.refs.load(), 2);
  EXPECT_EQ(std::exchange(view, nullptr)->release(), 0u);
  EXPECT_EQ(owner.kinds().front(), 'b');
  EXPECT_EQ(owner.kinds().back(), 'e');
  EXPECT_EQ(owner.gone.size(), 1u);
  EXPECT_EQ(owner.refs.load(), 1);
  EXPECT_EQ(frame.eventHandlers() + frame.timers(), 0);
  EXPECT_EQ(frame.references(), 0);
  button(false);
  EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
}

// A host that closes the editor from inside its handler's beginEdit, which
// the view's descriptor or timer call brought about: the gesture ends, and
// the view goes once that call has returned, not under its own feet.
TEST_F(ViewTest, TheHostClosesTheEditorFromInsideAnEdit) {
  ASSERT_NO_FATAL_FAILURE(attach(frame));
  expectShowing(51, 123);
  owner.duringBegin = [&] {
    EXPECT_EQ(view->removed(), qorv::vst3::kResultOk);
    EXPECT_EQ(view->setFrame(nullptr), qorv::vst3::kResultOk);
    std::exchange(view, nullptr)->release();
  };
  moveTo(67, 80);
  button(true);
  ASSERT_TRUE(pumpUntil([&] { return !owner.gone.empty(); }));
  EXPECT_EQ(owner.gone.size(), 1u);
  EXPECT_EQ(owner.refs.load(), 1);
  EXPECT_EQ(owner.kinds().front(), 'b');
  EXPECT_EQ(owner.kinds().back(), 'e');
  EXPECT_EQ(frame.eventHandlers() + frame.timers(), 0);
  EXPECT_EQ(frame.references(), 0);
  button(false);
  EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
  loop = nullptr;
}

// A host that lets the view go from inside its handler's performEdit (the
// press's or a move's) or endEdit: with removed() and setFrame(nullptr)
// first, or with the last release alone. The gesture ends, nothing more
// reaches the host, and the view goes once the call that brought the edit
// has returned.
TEST_F(ViewTest, TheHostLetsTheViewGoFromInsideAPerformOrEndEdit) {
  const struct {
    const char* what;
    char kind;
    std::size_t at;  // the at-th edit of that kind
    bool removedFirst;
  } cases[] = {
      {"the press's perform, released", 'p', 1, false},
      {"the press's perform, removed first", 'p', 1, true},
      {"a move's perform, released", 'p', 3, false},
      {"a move's perform, removed first", 'p', 3, true},
      {"the end, released", 'e', 1, false},
      {"the end, removed first", 'e', 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    owner.edits.clear();
    owner.gone.clear();
    owner.gain = 0.0f;
    ViewFrame host;
    if (view == nullptr) view = qorv::vst3::createEditorView(owner);
    ASSERT_NE(view, nullptr);
    ASSERT_NO_FATAL_FAILURE(attach(host));
    expectShowing(51, 123);
    owner.duringEdit = [&](char kind) {
      const auto seen = std::count_if(owner.edits.begin(), owner.edits.end(),
                                      [&](const Owner::Edit& e) { return e.kind == kind; });
      if (view == nullptr || kind != c.kind || static_cast<std::size_t>(seen) != c.at) return;
      if (c.removedFirst) {
        EXPECT_EQ(view->removed(), qorv::vst3::kResultOk);
        EXPECT_EQ(view->setFrame(nullptr), qorv::vst3::kResultOk);
      }
      std::exchange(view, nullptr)->release();
    };
    moveTo(67, 80);
    button(true);
    for (auto [x, y] : {std::pair{80, 84}, {90, 93}, {94, 107}}) {
      settle(30);
      moveTo(x, y);
    }
    settle(30);
    button(false);
    ASSERT_TRUE(pumpUntil([&] { return !owner.gone.empty(); })) << "the view never went";
    owner.duringEdit = nullptr;
    EXPECT_EQ(owner.gone.size(), 1u);
    EXPECT_EQ(owner.refs.load(), 1);
    const std::string kinds = owner.kinds();
    EXPECT_EQ(kinds.front(), 'b') << kinds;
    EXPECT_EQ(kinds.back(), 'e') << kinds;
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'e'), 1) << kinds;
    EXPECT_EQ(host.eventHandlers() + host.timers(), 0);
    EXPECT_EQ(host.references(), 0);
    const std::size_t edits = owner.edits.size();
    settle(50);
    EXPECT_EQ(owner.edits.size(), edits) << "nothing after the view went";
    EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
    loop = nullptr;
  }
}

// A run loop that keeps its handlers referenced, and calls them, after they
// unregistered: the view still goes at the host's last release of it, and
// the late calls find nothing to do.
TEST_F(ViewTest, ARunLoopThatKeepsCallingAfterTheViewWent) {
  ViewFrame careless(true, true);
  ASSERT_NO_FATAL_FAILURE(attach(careless));
  expectShowing(51, 123);
  std::exchange(view, nullptr)->release();
  EXPECT_EQ(owner.gone.size(), 1u);
  EXPECT_EQ(owner.refs.load(), 1);
  settle(50);  // turns of the careless loop
  EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
  loop = nullptr;
}

TEST_F(ViewTest, TheViewKeepsItsControllerAlive) {
  EXPECT_EQ(owner.refs.load(), 2);
  owner.release();  // the host lets the controller go first
  qorv::vst3::ViewRect size{};
  EXPECT_EQ(view->getSize(&size), qorv::vst3::kResultOk);
  ASSERT_NO_FATAL_FAILURE(attach(frame));
  expectShowing(51, 123);
  EXPECT_EQ(owner.refs.load(), 1);
  closeEditor();
  ASSERT_EQ(owner.gone.size(), 1u);
  EXPECT_EQ(owner.refsAtGone, 1) << "told while the controller still stood";
  EXPECT_EQ(owner.refs.load(), 0);
}

TEST_F(ViewTest, ANewFrameTakesOverTheIdleCalls) {
  ASSERT_NO_FATAL_FAILURE(attach(frame));
  expectShowing(51, 123);
  ViewFrame other;
  ASSERT_EQ(view->setFrame(&other), qorv::vst3::kResultOk);
  loop = &other;
  EXPECT_EQ(frame.log().back(), "-timer");
  EXPECT_EQ(frame.eventHandlers() + frame.timers(), 0);
  EXPECT_EQ(frame.references(), 0);
  EXPECT_EQ(other.eventHandlers(), 1);
  EXPECT_EQ(other.timers(), 1);
  owner.gain = 0.5f;
  view->gainChanged();
  expectShowing(67, 84);
  // Without a frame the window stays, idle, until removed.
  ASSERT_EQ(view->setFrame(nullptr), qorv::vst3::kResultOk);
  EXPECT_EQ(other.eventHandlers() + other.timers(), 0);
  EXPECT_EQ(other.references(), 0);
  EXPECT_EQ(children(), 1);
  EXPECT_EQ(view->removed(), qorv::vst3::kResultOk);
  loop = nullptr;
}

// The controller reports Gain from whatever thread set it while the window
// opens, runs and closes on the UI thread.
TEST_F(ViewTest, GainChangesFromAnotherThreadWhileTheWindowComesAndGoes) {
  {
    std::atomic<bool> stop{false};
    std::thread other([&] {
      for (int i = 0; !stop.load(); ++i) {
        owner.gain.store((i & 1) != 0 ? 1.0f : 0.0f);
        view->gainChanged();
      }
    });
    // Also on a failed assertion: a thread left running would abort the
    // program before its report is out.
    const struct Stop {
      std::atomic<bool>& stop;
      std::thread& thread;
      ~Stop() {
        stop = true;
        thread.join();
      }
    } stopOnLeaving{stop, other};
    for (int round = 0; round < 4; ++round) {
      ASSERT_NO_FATAL_FAILURE(attach(frame));
      settle(40);
      EXPECT_EQ(view->removed(), qorv::vst3::kResultOk);
    }
  }
  owner.gain = 0.5f;
  view->gainChanged();
  ASSERT_NO_FATAL_FAILURE(attach(frame));
  expectShowing(67, 84);
}
