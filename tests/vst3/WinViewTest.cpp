// The editor of the Windows Qorv.vst3 under wine, attached to an HWND of the
// host's: drawn from the module's bitmap resources, moved by the controller's
// Gain through a timer of the view's own (the frame has no run loop here),
// and a drag that comes out as begin / perform / end on the component
// handler.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EditorHost.h"
#include "ViewState.h"
#include "Vst3Host.h"

using testhost::HostWindow;
using testhost::Rgb;
using vst3host::HandlerCall;
using vst3host::kGainId;

namespace {

// Turns the recorded calls into one letter each, so begin, perform, perform, end reads "bppe". The
// kind is used as an index, so it must stay within 0 to 3 and keep the order of these letters.
std::string kinds(const std::vector<HandlerCall>& calls) {
  std::string s;
  for (const auto& c : calls) s += "bper"[c.kind];
  return s;
}

// The library that carries the editor's bitmaps: the loaded module.
HMODULE moduleOf(const vst3host::Module& module) {
  HMODULE found = nullptr;
  // Looks the module up by an address inside it, so no file name is needed. The reference count
  // stays as it was: the handle is good only while the Module object keeps the library loaded.
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      static_cast<LPCSTR>(module.symbol("GetPluginFactory")), &found);
  return found;
}

// A frame as Windows hosts give it: resizing only. A resize request is
// recorded and answered as hosts do, by sizing the view with onSize.
class Frame final : public qorv::vst3::IPlugFrame, public vst3host::Counted {
 public:
  QORV_VST3HOST_COUNTED
  qorv::vst3::tresult queryInterface(const qorv::vst3::TUID iid, void** obj) override {
    *obj = nullptr;
    if (!qorv::vst3::kFUnknownIid.matches(iid) && !qorv::vst3::kIPlugFrameIid.matches(iid))
      return qorv::vst3::kNoInterface;
    addRef();
    *obj = static_cast<qorv::vst3::IPlugFrame*>(this);
    return qorv::vst3::kResultOk;
  }
  qorv::vst3::tresult resizeView(qorv::vst3::IPlugView* view,
                                 qorv::vst3::ViewRect* newSize) override {
    if (view == nullptr || newSize == nullptr) return qorv::vst3::kInvalidArgument;
    requests.push_back(*newSize);
    sized.push_back(view->onSize(newSize));
    return qorv::vst3::kResultOk;
  }
  std::vector<qorv::vst3::ViewRect> requests;
  std::vector<qorv::vst3::tresult> sized;  // what onSize answered to each
};

struct Attached {
  Attached() : instance(std::make_unique<vst3host::Instance>(module)) {}
  ~Attached() {
    if (view != nullptr) {
      view->removed();
      view->setFrame(nullptr);
      view->release();
    }
    instance.reset();
    testhost::pumpMessages();
  }
  bool attach() {
    view = instance->controller->createView(qorv::vst3::kEditor);
    if (view == nullptr || view->setFrame(&frame) != qorv::vst3::kResultOk ||
        view->attached(window.handle(), qorv::vst3::kPlatformTypeHWND) != qorv::vst3::kResultOk)
      return false;
    editor = window.child();
    return editor != nullptr;
  }
  // The host's message loop for a while; the view's own timer comes with it.
  void idle(int turns = 8) {
    for (int i = 0; i < turns; ++i) {
      testhost::pumpMessages();
      Sleep(10);
    }
  }
  int differing(POINT handle) {
    return testhost::differingPixels(testhost::capture(editor),
                                     testhost::composedEditor(moduleOf(module), handle));
  }
  // Until the window shows the handle there (the view's timer redraws).
  bool shows(POINT handle) {
    for (int i = 0; i < 100; ++i) {
      idle(1);
      if (differing(handle) == 0) return true;
    }
    return false;
  }
  void post(UINT message, WPARAM w, int x, int y) { testhost::post(editor, message, w, x, y); }

  vst3host::Module module;
  std::unique_ptr<vst3host::Instance> instance;
  HostWindow window;
  Frame frame;
  qorv::vst3::IPlugView* view = nullptr;
  HWND editor = nullptr;
};

}  // namespace

TEST(Vst3WinView, HwndEmbeddedAtAFixedSize) {
  Attached a;
  qorv::vst3::IPlugView* view = a.instance->controller->createView(qorv::vst3::kEditor);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported(qorv::vst3::kPlatformTypeHWND), qorv::vst3::kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(qorv::vst3::kPlatformTypeX11EmbedWindowID),
            qorv::vst3::kResultFalse);
  EXPECT_EQ(view->attached(nullptr, qorv::vst3::kPlatformTypeHWND), qorv::vst3::kResultFalse);
  EXPECT_EQ(a.window.child(), nullptr) << "no window before attached";
  view->release();

  ASSERT_TRUE(a.attach());
  qorv::vst3::ViewRect size{};
  ASSERT_EQ(a.view->getSize(&size), qorv::vst3::kResultOk);
  EXPECT_EQ(size.right, 135);
  EXPECT_EQ(size.bottom, 215);
  EXPECT_EQ(a.view->canResize(), qorv::vst3::kResultFalse);
  RECT client{};
  GetClientRect(a.editor, &client);
  EXPECT_EQ(client.right, 135);
  EXPECT_EQ(client.bottom, 215);
  EXPECT_EQ(a.frame.held(), 1);
  EXPECT_EQ(a.view->removed(), qorv::vst3::kResultOk);
  a.idle();
  EXPECT_EQ(a.window.child(), nullptr);
  EXPECT_EQ(a.view->setFrame(nullptr), qorv::vst3::kResultOk);
  EXPECT_EQ(a.frame.held(), 0);
}

TEST(Vst3WinView, PixelsAt0_12And24Decibels) {
  Attached a;
  ASSERT_TRUE(a.attach());
  EXPECT_TRUE(a.shows({51, 123}));
  ASSERT_EQ(a.instance->controller->setParamNormalized(kGainId, 0.5), qorv::vst3::kResultOk);
  EXPECT_TRUE(a.shows({67, 84}));
  const auto loud = vst3host::stateWithGain(a.instance->getState(), 1.0f);
  ASSERT_TRUE(loud.has_value());
  vst3host::MemoryStream state(*loud);
  ASSERT_EQ(a.instance->controller->setComponentState(&state), qorv::vst3::kResultOk);
  ASSERT_TRUE(a.shows({83, 123}));
  EXPECT_EQ(testhost::capture(a.editor).at(83, 123), (Rgb{64, 0, 0}));  // the dot's core
  EXPECT_TRUE(a.instance->handler.calls().empty());
}

TEST(Vst3WinView, ADragGivesBeginPerformEnd) {
  Attached a;
  ASSERT_TRUE(a.attach());
  a.idle();
  // Presses where the handle stands at gain 0; the path then follows the arc to (67, 84), its
  // place at 0.5.
  a.post(WM_LBUTTONDOWN, MK_LBUTTON, 51, 123);
  const POINT path[] = {{47, 112}, {50, 98}, {58, 88}, {67, 84}};
  for (POINT p : path) a.post(WM_MOUSEMOVE, MK_LBUTTON, p.x, p.y);
  a.post(WM_LBUTTONUP, 0, 67, 84);
  a.idle();
  const auto calls = a.instance->handler.calls();
  const std::string order = kinds(calls);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order.front(), 'b');
  EXPECT_EQ(order.back(), 'e');
  // The search starts after the 'b', so the first letter that is not 'p' has to be the closing
  // 'e': in "bppe" that is index 3, size less one.
  EXPECT_EQ(order.find_first_not_of('p', 1), order.size() - 1) << order;
  for (const auto& e : calls) EXPECT_EQ(e.id, kGainId);
  EXPECT_GT(a.instance->controller->getParamNormalized(kGainId), 0.25);
}

TEST(Vst3WinView, ReleasesToZeroWhileTheEditorIsOpen) {
  Attached a;
  ASSERT_TRUE(a.attach());
  EXPECT_TRUE(a.shows({51, 123}));
  // Without terminate or setComponentHandler(nullptr) either.
  std::exchange(a.instance->units, nullptr)->release();
  std::exchange(a.instance->processor, nullptr)->release();
  std::exchange(a.instance->controller, nullptr)->release();
  // The count left over is the view's reference to its controller, so releasing the component
  // answers for an object that both share. A 0 here would mean that the open view had lost its
  // controller.
  EXPECT_EQ(std::exchange(a.instance->component, nullptr)->release(), 1u)
      << "the view keeps its controller";
  a.idle();  // its timer still runs
  // The last release comes without removed() or setFrame(nullptr), so it alone must close the
  // window and give back the frame, handler and context. Setting a.view to null keeps the
  // destructor from using it again.
  EXPECT_EQ(std::exchange(a.view, nullptr)->release(), 0u);
  a.idle();
  EXPECT_EQ(a.window.child(), nullptr);
  EXPECT_EQ(a.frame.held(), 0);
  EXPECT_EQ(a.instance->handler.held(), 0);
  EXPECT_EQ(a.instance->context.held(), 0);
}

// A new DPI for the editor's window (as when it moves to another screen;
// the message stands in for the move) resizes it and asks the frame to
// follow, unless the host set a content scale: then that one counts.
TEST(Vst3WinView, ANewDpiResizesTheViewUnlessTheHostSetAContentScale) {
  const struct {
    const char* name;
    float hostScale;  // 0: none set
    int width, height;
    std::size_t requests;
  } cases[] = {{"no content scale", 0.0f, 270, 430, 1}, {"content scale 1", 1.0f, 135, 215, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attached a;
    ASSERT_TRUE(a.attach());
    if (c.hostScale > 0.0f) {
      qorv::vst3::IPlugViewContentScaleSupport* scale = nullptr;
      ASSERT_EQ(a.view->queryInterface(qorv::vst3::kIPlugViewContentScaleSupportIid.data(),
                                       reinterpret_cast<void**>(&scale)),
                qorv::vst3::kResultOk);
      EXPECT_EQ(scale->setContentScaleFactor(c.hostScale), qorv::vst3::kResultOk);
      scale->release();
    }
    a.idle();
    SendMessageA(a.editor, WM_DPICHANGED, MAKEWPARAM(192, 192), 0);
    a.idle();
    qorv::vst3::ViewRect size{};
    ASSERT_EQ(a.view->getSize(&size), qorv::vst3::kResultOk);
    EXPECT_EQ(size.right - size.left, c.width);
    EXPECT_EQ(size.bottom - size.top, c.height);
    RECT client{};
    GetClientRect(a.editor, &client);
    EXPECT_EQ(client.right, c.width);
    EXPECT_EQ(client.bottom, c.height);
    ASSERT_EQ(a.frame.requests.size(), c.requests);
    if (c.requests > 0) {
      EXPECT_EQ(a.frame.requests[0].right - a.frame.requests[0].left, 270);
      EXPECT_EQ(a.frame.requests[0].bottom - a.frame.requests[0].top, 430);
      EXPECT_EQ(a.frame.sized[0], qorv::vst3::kResultOk);
    }
  }
}
