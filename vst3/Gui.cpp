// The editor as a VST 3 view: embedded at the host's content scale (else
// the system's), Qorv's at a fixed size, Qorv Lookahead's resizable by the
// user from 1x to 3x keeping its aspect; X11 on Linux (input
// and redraws from the host's run loop: the X connection's descriptor and a
// timer), HWND on Windows (a thread timer of our own: the frame has no run
// loop there).
#include "Gui.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "AnyEditor.h"
#include "Scale.h"

#if defined(_WIN32)
#include "OwnTimer.h"
#endif

namespace qorv::vst3 {

namespace {

using ::qorv::vst3::FUnknown;
using ::qorv::vst3::IPlugFrame;
using ::qorv::vst3::IPlugView;
using ::qorv::vst3::IPlugViewContentScaleSupport;
using ::qorv::vst3::kInvalidArgument;
using ::qorv::vst3::kNoInterface;
using ::qorv::vst3::kResultFalse;
using ::qorv::vst3::kResultOk;
using ::qorv::vst3::kResultTrue;
using ::qorv::vst3::tresult;
using ::qorv::vst3::uint32;

// Often enough for a knob that follows the mouse.
constexpr uint32 kIdlePeriodMs = 30;

#if defined(_WIN32)
constexpr const char* kPlatformType = ::qorv::vst3::kPlatformTypeHWND;
#else
constexpr const char* kPlatformType = ::qorv::vst3::kPlatformTypeX11EmbedWindowID;
#endif

std::int64_t span(::qorv::vst3::int32 from, ::qorv::vst3::int32 to) {
  return std::int64_t{to} - std::int64_t{from};
}

bool isOurPlatform(::qorv::vst3::FIDString type) {
  return type != nullptr && std::strcmp(type, kPlatformType) == 0;
}

// Stores the interface and adds a reference for the caller, as every
// queryInterface must.
template <class Object>
tresult answer(Object* object, void** obj) {
  object->addRef();
  *obj = object;
  return kResultOk;
}

class View;

#if !defined(_WIN32)
// What the host's run loop calls: an object of its own, so that a run loop
// that keeps references to its handlers cannot keep the view (and with it
// the controller) alive past the host's last release of the view. Calls
// that still come after the view went find nothing to do.
class RunLoopClient final : public ::qorv::vst3::IEventHandler, public ::qorv::vst3::ITimerHandler {
 public:
  tresult queryInterface(const ::qorv::vst3::TUID iid, void** obj) override;
  uint32 addRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32 release() override {
    const uint32 left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  void onFDIsSet(::qorv::vst3::FileDescriptor fd) override;
  void onTimer() override;

  // UI thread; null once the view is gone.
  View* view = nullptr;

 private:
  ~RunLoopClient() = default;
  std::atomic<uint32> refs{1};
};
#endif

class View final : public EditorView, public IPlugViewContentScaleSupport {
 public:
  explicit View(ViewOwner& viewOwner)
      : owner(viewOwner), ownerObject(viewOwner.unknown()), link(*this) {
    if (ownerObject != nullptr) ownerObject->addRef();
  }

  // False when memory runs out.
  bool makeEditor() noexcept {
    try {
      editor = owner.lookaheadEditor() ? editor::makeLookaheadEditor(link)
                                       : editor::makeQorvEditor(link);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return editor != nullptr;
  }

  // The host's last release, with or without removed() first: whatever the
  // window and the run loop still hold goes before the controller may.
  ~View() {
    detach();
    setFrame(nullptr);
#if !defined(_WIN32)
    if (client != nullptr) {
      client->view = nullptr;
      client->release();
    }
#endif
    // A drag in progress was ended by detach(), through the owner.
    editor.reset();
    owner.viewGone(*this);
    if (ownerObject != nullptr) ownerObject->release();
  }

  View(const View&) = delete;
  View& operator=(const View&) = delete;

#if !defined(_WIN32)
  // Allocated apart (see RunLoopClient); false when memory runs out.
  bool makeRunLoopClient() noexcept {
    client = new (std::nothrow) RunLoopClient;
    if (client == nullptr) return false;
    client->view = this;
    return true;
  }
#endif

  // ---- FUnknown: one count for the view and its scale interface ----
  tresult queryInterface(const ::qorv::vst3::TUID iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (::qorv::vst3::kFUnknownIid.matches(iid) || ::qorv::vst3::kIPlugViewIid.matches(iid))
      return answer(static_cast<IPlugView*>(this), obj);
    if (::qorv::vst3::kIPlugViewContentScaleSupportIid.matches(iid))
      return answer(static_cast<IPlugViewContentScaleSupport*>(this), obj);
    return kNoInterface;
  }
  uint32 addRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32 release() override {
    const uint32 left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // ---- IPlugView ----
  // Whatever the host offers: a scanner's question must not depend on a
  // frame it has not given yet.
  tresult isPlatformTypeSupported(::qorv::vst3::FIDString type) override {
    return isOurPlatform(type) ? kResultTrue : kResultFalse;
  }

  tresult attached(void* parent, ::qorv::vst3::FIDString type) override {
    // The editor takes a null parent for a frame without a window, which a
    // host would never see.
    if (parent == nullptr || !isOurPlatform(type) || attachedNow) return kResultFalse;
#if !defined(_WIN32)
    // Without the host's run loop nothing would ever run the editor's input
    // and redraws on the UI thread, and no other thread may.
    if (runLoop == nullptr) return kResultFalse;
#endif
    // The child window is mapped and the connection flushed before this
    // returns.
    if (!editor->open(parent)) return kResultFalse;
    attachedNow = true;
    if (!startIdle()) {
      detach();
      return kResultFalse;
    }
    return kResultOk;
  }

  tresult removed() override {
    detach();
    return kResultOk;
  }

  // The editor's window takes its input from the window system itself.
  tresult onWheel(float) override { return kResultFalse; }
  tresult onKeyDown(::qorv::vst3::char16, ::qorv::vst3::int16, ::qorv::vst3::int16) override {
    return kResultFalse;
  }
  tresult onKeyUp(::qorv::vst3::char16, ::qorv::vst3::int16, ::qorv::vst3::int16) override {
    return kResultFalse;
  }
  tresult onFocus(::qorv::vst3::TBool) override { return kResultFalse; }

  // Before attached too: hosts size their window first.
  tresult getSize(::qorv::vst3::ViewRect* size) override {
    if (size == nullptr) return kInvalidArgument;
    *size = {0, 0, editor->getWidth(), editor->getHeight()};
    return kResultOk;
  }

  // A fixed editor has one size at its scale: any other is refused, the
  // window stays. A resizable one takes a size of its aspect within its
  // limits (what checkSizeConstraint answers), refusing others. The host's
  // corners may lie anywhere in 32 bits: sizes are taken in 64.
  tresult onSize(::qorv::vst3::ViewRect* newSize) override {
    if (newSize == nullptr) return kInvalidArgument;
    const std::int64_t w = span(newSize->left, newSize->right);
    const std::int64_t h = span(newSize->top, newSize->bottom);
    if (w == editor->getWidth() && h == editor->getHeight()) return kResultOk;
    if (!editor->resizable() || w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
      return kResultFalse;
    int aw = static_cast<int>(w), ah = static_cast<int>(h);
    editor->adjustSize(aw, ah);
    if (aw != w || ah != h) return kResultFalse;
    return editor->setScale(editor->scaleForSize(aw, ah)) ? kResultOk : kResultFalse;
  }

  // The nearest size it takes, from the host's top left corner; a corner
  // too near the end of 32 bits for it is refused, the rectangle left as
  // it was.
  tresult checkSizeConstraint(::qorv::vst3::ViewRect* rect) override {
    if (rect == nullptr) return kInvalidArgument;
    const std::int64_t askW = std::clamp<std::int64_t>(span(rect->left, rect->right), 0, 1 << 20);
    const std::int64_t askH = std::clamp<std::int64_t>(span(rect->top, rect->bottom), 0, 1 << 20);
    int w = static_cast<int>(askW), h = static_cast<int>(askH);
    editor->adjustSize(w, h);
    const std::int64_t right = std::int64_t{rect->left} + w;
    const std::int64_t bottom = std::int64_t{rect->top} + h;
    if (right > INT32_MAX || bottom > INT32_MAX) return kResultFalse;
    rect->right = static_cast<::qorv::vst3::int32>(right);
    rect->bottom = static_cast<::qorv::vst3::int32>(bottom);
    return kResultTrue;
  }

  tresult canResize() override { return editor->resizable() ? kResultTrue : kResultFalse; }

  tresult setFrame(IPlugFrame* newFrame) override {
    if (newFrame == frame) return kResultOk;
    // Nothing stays registered with a run loop whose frame goes.
    stopIdle();
#if !defined(_WIN32)
    if (runLoop != nullptr) runLoop->release();
    runLoop = nullptr;
#endif
    if (frame != nullptr) frame->release();
    frame = newFrame;
    if (frame == nullptr) return kResultOk;
    frame->addRef();
#if !defined(_WIN32)
    void* found = nullptr;
    if (frame->queryInterface(::qorv::vst3::kIRunLoopIid.data(), &found) == kResultOk)
      runLoop = static_cast<::qorv::vst3::IRunLoop*>(found);
#endif
    // A frame given while the window is open takes over its idle calls.
    if (attachedNow) startIdle();
    return kResultOk;
  }

  // ---- IPlugViewContentScaleSupport ----
  // The editor draws at the host's scale; getSize answers the size at it.
  // While attached the host hears of the new size through its frame.
  tresult setContentScaleFactor(float factor) override {
    gui::traceScale("vst3 setContentScaleFactor", factor);
    const auto width = editor->getWidth();
    const auto height = editor->getHeight();
    if (!editor->setScale(factor)) return kResultFalse;
    if (width != editor->getWidth() || height != editor->getHeight()) askFrameToFollow();
    return kResultOk;
  }

  // ---- EditorView ----
  // The editor lives as long as the view, and its gainChanged takes no lock
  // and draws nothing: the next idle shows it.
  void gainChanged() noexcept override { editor->parameterChanged(); }

  // UI thread: the host's run loop or our own timer. The view stays whole
  // even where a host call made from inside releases it.
  void idle() {
    if (!attachedNow) return;
    addRef();
    editor->idle();
    release();
  }

 private:
  // The editor's host: the controller's, except that a size the editor took
  // of its own accord (the window system's scale changed, with no content
  // scale from the host) goes to the frame, as a content scale's does.
  class Link final : public LookaheadEditHost {
   public:
    explicit Link(View& linkView) : view(linkView) {}
    void beginEdit() override { view.owner.beginEdit(); }
    void setGain(float value) override { view.owner.setGain(value); }
    void endEdit() override { view.owner.endEdit(); }
    float getGain() const override { return view.owner.getGain(); }
    void gestureIdle() override { view.owner.gestureIdle(); }
    void editorResized(int, int) override { view.askFrameToFollow(); }
    void beginCeilingEdit() override { view.owner.beginCeilingEdit(); }
    void setCeiling(float value) override { view.owner.setCeiling(value); }
    void endCeilingEdit() override { view.owner.endCeilingEdit(); }
    float getCeiling() const override { return view.owner.getCeiling(); }
    double getLatencyMs() const override { return view.owner.getLatencyMs(); }
    EditMeter takeMeter(int channel) override { return view.owner.takeMeter(channel); }

   private:
    View& view;
  };

  // While attached the host hears of the editor's new size through its
  // frame; it calls onSize with it, or leaves its window as it was.
  void askFrameToFollow() {
    if (!attachedNow || frame == nullptr) return;
    ::qorv::vst3::ViewRect size{0, 0, editor->getWidth(), editor->getHeight()};
    // The host may let the view go from inside.
    addRef();
    frame->resizeView(this, &size);
    release();
  }

  // Registers what runs idle(); false when nothing would.
  bool startIdle() {
#if !defined(_WIN32)
    if (runLoop == nullptr || client == nullptr) return false;
    const int fd = editor->getConnectionFd();
    if (!eventRegistered && fd >= 0)
      eventRegistered = runLoop->registerEventHandler(client, fd) == kResultOk;
    if (!timerRegistered)
      timerRegistered = runLoop->registerTimer(client, kIdlePeriodMs) == kResultOk;
    return eventRegistered || timerRegistered;
#else
    // The window paints from its own messages; the timer brings in the
    // controller's changes. Without one (table full) the editor still works.
    if (ownTimer == 0)
      ownTimer = editor::startOwnTimer(
          kIdlePeriodMs, [](void* v) { static_cast<View*>(v)->idle(); }, this);
    return true;
#endif
  }

  void stopIdle() {
#if !defined(_WIN32)
    // Before the editor's connection closes: a host must not poll a
    // descriptor that may be reused.
    if (eventRegistered && runLoop != nullptr) runLoop->unregisterEventHandler(client);
    if (timerRegistered && runLoop != nullptr) runLoop->unregisterTimer(client);
    eventRegistered = false;
    timerRegistered = false;
#else
    editor::stopOwnTimer(ownTimer);
#endif
  }

  // Closing during a drag ends the gesture through the owner, which is
  // still whole here.
  void detach() {
    stopIdle();
    if (editor != nullptr) editor->close();  // none where memory ran out
    attachedNow = false;
  }

  std::atomic<uint32> refs{1};
  ViewOwner& owner;
  FUnknown* ownerObject;
  Link link;
  std::unique_ptr<editor::AnyEditor> editor;
  IPlugFrame* frame = nullptr;
  bool attachedNow = false;
#if !defined(_WIN32)
  ::qorv::vst3::IRunLoop* runLoop = nullptr;
  RunLoopClient* client = nullptr;
  bool eventRegistered = false;
  bool timerRegistered = false;
#else
  std::uintptr_t ownTimer = 0;
#endif
};

#if !defined(_WIN32)
tresult RunLoopClient::queryInterface(const ::qorv::vst3::TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (::qorv::vst3::kFUnknownIid.matches(iid) || ::qorv::vst3::kIEventHandlerIid.matches(iid))
    return answer(static_cast<::qorv::vst3::IEventHandler*>(this), obj);
  if (::qorv::vst3::kITimerHandlerIid.matches(iid))
    return answer(static_cast<::qorv::vst3::ITimerHandler*>(this), obj);
  return kNoInterface;
}

void RunLoopClient::onFDIsSet(::qorv::vst3::FileDescriptor) {
  if (view != nullptr) view->idle();
}

void RunLoopClient::onTimer() {
  if (view != nullptr) view->idle();
}
#endif

}  // namespace

EditorView* createEditorView(ViewOwner& owner) noexcept {
  View* view = new (std::nothrow) View(owner);
  if (view == nullptr) return nullptr;
  bool made = view->makeEditor();
#if !defined(_WIN32)
  made = made && view->makeRunLoopClient();
#endif
  if (!made) {
    view->release();
    return nullptr;
  }
  return view;
}

}  // namespace qorv::vst3
