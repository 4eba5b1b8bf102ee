#include "SDEditor.h"

#include <new>

#include "Artwork.h"
#include "CBitmap.h"
#include "CFrame.h"
#include "CKnob.h"
#include "CParamDisplay.h"
#include "FormatGainDb.h"

namespace qorv {

namespace {

constexpr vst::int32 kGainTag = 2;
constexpr vst::int32 kReadoutStyle = 1;

// The plug-in's load hook: from here on the kit finds the editor's bitmaps
// by resource id.
const struct ArtworkInstaller {
  ArtworkInstaller() { gui::setModuleResources(artwork()); }
} installArtwork;

}  // namespace

SDEditor::SDEditor(vst::AudioEffect* effect) : gui::AEffGUIEditor(effect) {
  knob = nullptr;
  readout = nullptr;
  backgroundBitmap = new gui::CBitmap(kBackgroundBitmapId);
  rect.top = 0;
  rect.left = 0;
  rect.right = static_cast<std::int16_t>(backgroundBitmap->getWidth());
  rect.bottom = static_cast<std::int16_t>(backgroundBitmap->getHeight());
}

// The host closes the window before it deletes the effect; if it has not,
// the window goes first, so that nothing of it outlives the editor.
SDEditor::~SDEditor() {
  close();
  if (backgroundBitmap != nullptr) {
    backgroundBitmap->forget();
    backgroundBitmap = nullptr;
  }
}

bool SDEditor::open(void* ptr) {
  // A second open without a close in between starts afresh.
  if (getFrame() != nullptr) close();
  gui::AEffGUIEditor::open(ptr);

  gui::CBitmap* knobFace = nullptr;
  gui::CBitmap* knobHandle = nullptr;
  gui::CFrame* newFrame = nullptr;
  bool knobAdded = false;
  bool readoutAdded = false;
  bool built = false;
  knob = nullptr;
  readout = nullptr;
  try {
    knobFace = new gui::CBitmap(kKnobFaceBitmapId);
    knobHandle = new gui::CBitmap(kKnobHandleBitmapId);
    const vst::int32 W = backgroundBitmap->getWidth();
    const vst::int32 H = backgroundBitmap->getHeight();
    const vst::int32 w = knobFace->getWidth();
    const vst::int32 h = knobFace->getHeight();
    gui::CRect size(0, 0, W, H);
    newFrame = new gui::CFrame(size, ptr, this);
    if (newFrame->isValid()) {
      newFrame->setBackground(backgroundBitmap);
      size = gui::CRect(W / 2 - w / 2, H / 2 - h / 2, W / 2 + w / 2, H / 2 + h / 2);
      const gui::CPoint offset{0, 0};
      knob = new gui::CKnob(size, this, kGainTag, knobFace, knobHandle, offset);
      knob->setValue(effect->getParameter(kGainTag));
      newFrame->addView(knob);
      knobAdded = true;
      size = gui::CRect(W / 2 - 20, H / 2 + h / 2 + 5, W / 2 + 20, H / 2 + h / 2 + 19);
      readout = new gui::CParamDisplay(size, nullptr, kReadoutStyle);
      readout->setFont(gui::kNormalFontSmall);
      readout->setFontColor(gui::CColor{255, 255, 255, 255});
      readout->setTextTransparency(true);
      readout->setTransparency(true);
      readout->setValue(effect->getParameter(kGainTag));
      readout->setStringConvert(formatGainDb);
      newFrame->addView(readout);
      readoutAdded = true;
      built = true;
    }
  } catch (const std::bad_alloc&) {
    built = false;
  }
  if (!built) {
    // Destroying the frame releases the views it holds; the others are ours.
    gui::CFrame::destroy(newFrame);
    if (knob != nullptr && !knobAdded) knob->forget();
    if (readout != nullptr && !readoutAdded) readout->forget();
    knob = nullptr;
    readout = nullptr;
  }
  // The knob holds the face and the handle now.
  if (knobFace != nullptr) knobFace->forget();
  if (knobHandle != nullptr) knobHandle->forget();
  if (!built) {
    gui::AEffGUIEditor::close();
    return false;
  }
  // Only from here on does setParameter treat the window as open.
  attachFrame(newFrame);
  return true;
}

void SDEditor::close() {
  // No setParameter uses the frame once it is detached.
  gui::CFrame::destroy(detachFrame());
  gui::AEffGUIEditor::close();
}

void SDEditor::setParameter(vst::int32 index, float) {
  const FrameUse use(*this);
  if (use.frame() == nullptr) return;
  if (index != kGainTag) return;
  if (knob != nullptr) knob->setValue(effect->getParameter(index));
  if (readout != nullptr) readout->setValue(effect->getParameter(index));
}

void SDEditor::valueChanged(gui::CDrawContext*, gui::CControl* control) {
  const vst::int32 tag = control->getTag();
  if (tag != kGainTag) return;
  effect->setParameterAutomated(tag, control->getValue());
  control->setDirty(true);
}

}  // namespace qorv
