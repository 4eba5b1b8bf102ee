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

namespace qorv {

namespace {

constexpr gui::int32 kReadoutStyle = 1;

// The library's load hook: from here on the kit finds the editor's bitmaps
// by resource id.
const struct ArtworkInstaller {
  ArtworkInstaller() { gui::setModuleResources(artwork()); }
} installArtwork;

}  // namespace

Editor::Editor(EditHost& editHost)
    : host(editHost), background(gui::Owned<gui::CBitmap>::make(kBackgroundBitmapId)) {}

// The host closes the window before it deletes the editor; if it has not,
// the window goes first, so that nothing of it outlives the editor.
Editor::~Editor() { close(); }

gui::int32 Editor::getWidth() const { return background->getWidth(); }

gui::int32 Editor::getHeight() const { return background->getHeight(); }

bool Editor::open(void* parent) {
  if (isOpen()) close();
  try {
    const auto face = gui::Owned<gui::CBitmap>::make(kKnobFaceBitmapId);
    const auto handle = gui::Owned<gui::CBitmap>::make(kKnobHandleBitmapId);
    const gui::int32 W = getWidth();
    const gui::int32 H = getHeight();
    const gui::int32 w = face->getWidth();
    const gui::int32 h = face->getHeight();
    gui::CFrame::Owner newFrame(new gui::CFrame(gui::CRect(0, 0, W, H), parent, this));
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

void Editor::close() {
  published.store(nullptr, std::memory_order_seq_cst);
  // A gainChanged inside stores two floats and leaves: the wait is short.
  while (publishedUsers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  knob = nullptr;
  readout = nullptr;
  gui::CFrame::destroy(std::exchange(frame, nullptr));
}

void Editor::idle() {
  // A host may call idle again from inside (VST 2.4's audioMasterIdle).
  if (inIdle || frame == nullptr) return;
  inIdle = true;
  frame->idle();
  inIdle = false;
}

void Editor::gainChanged() {
  publishedUsers.fetch_add(1, std::memory_order_seq_cst);
  if (published.load(std::memory_order_seq_cst) != nullptr) show(host.getGain());
  publishedUsers.fetch_sub(1, std::memory_order_release);
}

void Editor::show(float value) {
  knob->setValue(value);
  readout->setValue(value);
}

int Editor::getConnectionFd() const { return frame != nullptr ? frame->getConnectionFd() : -1; }

void* Editor::getNativeWindow() const {
  return frame != nullptr ? frame->getNativeWindow() : nullptr;
}

void Editor::valueChanged(gui::CDrawContext*, gui::CControl* control) {
  if (control->getTag() != kGainTag) return;
  const float value = control->getValue();
  host.setGain(value);
  // The read-out follows the knob whether or not the host tells back.
  if (readout != nullptr) readout->setValue(value);
  control->setDirty(true);
}

bool Editor::beginEdit(gui::int32 tag) {
  if (tag != kGainTag) return false;
  host.beginEdit();
  return true;
}

bool Editor::endEdit(gui::int32 tag) {
  if (tag != kGainTag) return false;
  host.endEdit();
  return true;
}

void Editor::doIdleStuff() {
  if (frame != nullptr) frame->update();
  // The host may close the editor here: nothing of the frame after it.
  host.gestureIdle();
}

}  // namespace qorv
