#include "Editor.h"

#include <bit>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>

#include "Artwork.h"
#include "CBitmap.h"
#include "CFrame.h"
#include "CKnob.h"
#include "CParamDisplay.h"
#include "FormatGainDb.h"
#include "Scale.h"

namespace qorv::editor {

namespace {

constexpr gui::int32 kReadoutStyle = 1;

// The library's load hook: from here on the kit finds the editor's bitmaps
// by resource id.
const struct ArtworkInstaller {
  ArtworkInstaller() { gui::setModuleResources(artwork()); }
} installArtwork;

}  // namespace

// The editor's state, and the listener of its frame and knob. The host may
// delete the editor from inside any call made to it (a CLAP host's
// gui.destroy from request_flush, an LV2 host's cleanup from write, a VST 3
// host's last release from performEdit): the core then closes at once and
// stays until the outermost of its own calls has returned, and from the
// deletion on it calls the host no more.
class Editor::Core final : public gui::CControlListener, public gui::CFrameListener {
 public:
  explicit Core(EditHost& editHost)
      : host(editHost), background(gui::Owned<gui::CBitmap>::make(kBackgroundBitmapId)) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // The editor's deletion: now, or once the outermost call returns.
  static void destroy(Core* core) {
    Call call(*core);
    core->close();
    core->hostGone = true;
  }

  bool open(void* parent);
  void close();
  void idle();
  void gainChanged();
  void valueChanged(gui::CDrawContext* context, gui::CControl* control) override;
  bool beginEdit(gui::int32 tag) override;
  bool endEdit(gui::int32 tag) override;
  void doIdleStuff() override;
  gui::int32 getKnobMode() const override { return knobMode; }
  void systemScaleChanged(double scale) override;
  bool setScale(double requested);
  double currentScale();
  gui::int32 scaled(gui::int32 length) { return gui::toDevice(length, currentScale()); }

  EditHost& host;
  gui::Owned<gui::CBitmap> background;
  // The frame holds the window's views; knob and readout point into it.
  gui::CFrame* frame = nullptr;
  gui::CKnob* knob = nullptr;
  gui::CParamDisplay* readout = nullptr;
  gui::int32 knobMode = 0;
  // 0 until first known; the host's from its first setScale on.
  double scale = 0.0;
  bool hostScaled = false;

 private:
  // Marks one of the core's calls on the stack; the last one to return
  // after the editor's deletion deletes the core.
  class Call {
   public:
    explicit Call(Core& c) : core(c) { ++core.calls; }
    ~Call() {
      if (--core.calls == 0 && core.hostGone) delete &core;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    Core& core;
  };

  ~Core() = default;
  // Moves knob and read-out to value; the caller holds a frame use.
  void show(float value);

  int calls = 0;
  bool hostGone = false;
  bool inIdle = false;
  // The gestures the host was told of and not yet told the end of.
  int openGestures = 0;
  // The frame as gainChanged sees it: published once fully built; close
  // clears it and waits until no gainChanged still uses it. Seq_cst on both
  // sides: a user announces itself before it reads the frame, close clears
  // the frame before it reads the count, so one always sees the other.
  std::atomic<gui::CFrame*> published{nullptr};
  std::atomic<int> publishedUsers{0};
};

bool Editor::Core::open(void* parent) {
  if (frame != nullptr) close();
  try {
    const auto face = gui::Owned<gui::CBitmap>::make(kKnobFaceBitmapId);
    const auto handle = gui::Owned<gui::CBitmap>::make(kKnobHandleBitmapId);
    const gui::int32 W = background->getWidth();
    const gui::int32 H = background->getHeight();
    const gui::int32 w = face->getWidth();
    const gui::int32 h = face->getHeight();
    if (!hostScaled) scale = gui::systemScale(parent);
    gui::CFrame::Owner newFrame(new gui::CFrame(gui::CRect(0, 0, W, H), parent, this, scale));
    if (!newFrame->isValid()) return false;
    newFrame->setBackground(background.get());

    // The knob, with the face's size, centred on the window's centre. It
    // takes its own references to the face and the handle.
    auto newKnob = gui::Owned<gui::CKnob>::make(
        gui::CRect(W / 2 - w / 2, H / 2 - h / 2, W / 2 + w / 2, H / 2 + h / 2), this, kGainTag,
        face.get(), handle.get(), gui::CPoint{0, 0});
    // The read-out: a 40 × 14 band under the knob.
    auto newReadout = gui::Owned<gui::CParamDisplay>::make(
        gui::CRect(W / 2 - 20, H / 2 + h / 2 + 5, W / 2 + 20, H / 2 + h / 2 + 19), nullptr,
        kReadoutStyle);
    newReadout->setFont(gui::kNormalFontSmall);
    newReadout->setFontColor(gui::CColor{255, 255, 255, 255});
    newReadout->setTextTransparency(true);
    newReadout->setTransparency(true);
    newReadout->setStringConvert(formatGainDb);
    const float gain = host.getGain();
    newKnob->setValue(gain);
    newReadout->setValue(gain);

    gui::CKnob* const builtKnob = newKnob.get();
    gui::CParamDisplay* const builtReadout = newReadout.get();
    newFrame->addView(std::move(newKnob));
    newFrame->addView(std::move(newReadout));
    knob = builtKnob;
    readout = builtReadout;
    frame = newFrame.release();
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Only from here on does gainChanged treat the window as open.
  published.store(frame, std::memory_order_seq_cst);
  // A change the host reported while the window was being built found it
  // unpublished and was dropped: show the host's value again. Changes from
  // now on show themselves; a few rounds keep this one from landing after
  // a newer one.
  for (int round = 0; round < 4; ++round) {
    const float shown = host.getGain();
    show(shown);
    if (std::bit_cast<std::uint32_t>(host.getGain()) == std::bit_cast<std::uint32_t>(shown)) break;
  }
  return true;
}

void Editor::Core::close() {
  // The host may delete the editor from inside the endEdit below.
  Call call(*this);
  published.store(nullptr, std::memory_order_seq_cst);
  // A gainChanged inside stores two floats and leaves: the wait is short.
  while (publishedUsers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  knob = nullptr;
  readout = nullptr;
  // Ends a drag through endEdit, while the host is still whole.
  gui::CFrame::destroy(std::exchange(frame, nullptr));
  // A gesture the kit could not end: the window closed while the knob was
  // still taking its press (from inside its beginEdit or first change).
  while (openGestures > 0 && !hostGone) {
    --openGestures;
    host.endEdit();
  }
}

double Editor::Core::currentScale() {
  if (scale == 0.0) scale = gui::systemScale(nullptr);
  return scale;
}

bool Editor::Core::setScale(double requested) {
  const std::optional<double> accepted = gui::acceptScale(requested);
  if (!accepted) return false;
  if (frame != nullptr && !frame->setScale(*accepted)) return false;
  scale = *accepted;
  hostScaled = true;
  return true;
}

// The host's scale, once given, is the one that counts.
void Editor::Core::systemScaleChanged(double requested) {
  const std::optional<double> accepted = gui::acceptScale(requested);
  if (hostScaled || hostGone || !accepted || frame == nullptr || *accepted == scale) return;
  if (!frame->setScale(*accepted)) return;
  scale = *accepted;
  Call call(*this);
  host.editorResized(scaled(background->getWidth()), scaled(background->getHeight()));
}

void Editor::Core::idle() {
  // A host may call idle again from inside (VST 2.4's audioMasterIdle).
  if (inIdle || frame == nullptr || hostGone) return;
  Call call(*this);
  inIdle = true;
  frame->idle();
  inIdle = false;
}

void Editor::Core::gainChanged() {
  publishedUsers.fetch_add(1, std::memory_order_seq_cst);
  if (published.load(std::memory_order_seq_cst) != nullptr) show(host.getGain());
  publishedUsers.fetch_sub(1, std::memory_order_release);
}

void Editor::Core::show(float value) {
  knob->setValue(value);
  readout->setValue(value);
}

// After each call to the host: it may have closed the editor, or deleted it.

void Editor::Core::valueChanged(gui::CDrawContext*, gui::CControl* control) {
  if (control->getTag() != kGainTag || hostGone) return;
  Call call(*this);
  const float value = control->getValue();
  host.setGain(value);
  if (readout == nullptr) return;
  // The read-out follows the knob whether or not the host tells back.
  readout->setValue(value);
  control->setDirty(true);
}

bool Editor::Core::beginEdit(gui::int32 tag) {
  if (tag != kGainTag || hostGone) return false;
  Call call(*this);
  ++openGestures;
  host.beginEdit();
  return true;
}

// An end the host was already told of (close ended the gesture) is not sent
// again.
bool Editor::Core::endEdit(gui::int32 tag) {
  if (tag != kGainTag || hostGone) return false;
  if (openGestures == 0) return true;
  Call call(*this);
  --openGestures;
  host.endEdit();
  return true;
}

void Editor::Core::doIdleStuff() {
  if (hostGone) return;
  Call call(*this);
  if (frame != nullptr) frame->update();
  host.gestureIdle();
}

// ---- The editor: its core's face ----------------------------------------------

Editor::Editor(EditHost& host) : core(new Core(host)) {}

// The host closes the window before it deletes the editor; if it has not,
// the window goes first, so that nothing of it outlives the editor.
Editor::~Editor() { Core::destroy(core); }

gui::int32 Editor::getWidth() const { return core->scaled(core->background->getWidth()); }
gui::int32 Editor::getHeight() const { return core->scaled(core->background->getHeight()); }
gui::int32 Editor::getBaseWidth() const { return core->background->getWidth(); }
gui::int32 Editor::getBaseHeight() const { return core->background->getHeight(); }
bool Editor::setScale(double scale) { return core->setScale(scale); }
double Editor::getScale() const { return core->currentScale(); }
bool Editor::open(void* parent) { return core->open(parent); }
void Editor::close() { core->close(); }
bool Editor::isOpen() const { return core->frame != nullptr; }
void Editor::idle() { core->idle(); }
void Editor::gainChanged() { core->gainChanged(); }

int Editor::getConnectionFd() const {
  return core->frame != nullptr ? core->frame->getConnectionFd() : -1;
}

void* Editor::getNativeWindow() const {
  return core->frame != nullptr ? core->frame->getNativeWindow() : nullptr;
}

void Editor::setKnobMode(gui::int32 mode) { core->knobMode = mode; }
gui::CFrame* Editor::getFrame() const { return core->frame; }
gui::CKnob* Editor::getKnob() const { return core->knob; }
gui::CParamDisplay* Editor::getReadout() const { return core->readout; }
gui::CBitmap* Editor::getBackgroundBitmap() const { return core->background.get(); }

void Editor::valueChanged(gui::CDrawContext* context, gui::CControl* control) {
  core->valueChanged(context, control);
}

bool Editor::beginEdit(gui::int32 tag) { return core->beginEdit(tag); }
bool Editor::endEdit(gui::int32 tag) { return core->endEdit(tag); }
void Editor::doIdleStuff() { core->doIdleStuff(); }
gui::int32 Editor::getKnobMode() const { return core->knobMode; }

}  // namespace qorv::editor
