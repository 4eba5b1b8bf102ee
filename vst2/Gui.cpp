#include "Gui.h"

#include "CFrame.h"

namespace qorv::vst2 {

namespace {

constexpr vst2::int32 kGainParameter = 2;
static_assert(editor::Editor::kGainTag == kGainParameter);

}  // namespace

// The size at 1× until a host asks: the system's scale needs the display.
SDEditor::SDEditor(vst2::AudioEffect* effect) : vst2::AEffGUIEditor(effect) {
  rect.right = static_cast<std::int16_t>(view.getBaseWidth());
  rect.bottom = static_cast<std::int16_t>(view.getBaseHeight());
}

void SDEditor::takeSize() {
  rect.right = static_cast<std::int16_t>(rect.left + view.getWidth());
  rect.bottom = static_cast<std::int16_t>(rect.top + view.getHeight());
}

bool SDEditor::getRect(vst2::ERect** out) {
  takeSize();
  return vst2::AEffGUIEditor::getRect(out);
}

// The host closes the window before it deletes the effect; if it has not,
// the window goes first.
SDEditor::~SDEditor() { close(); }

bool SDEditor::open(void* ptr) {
  // A second open without a close in between starts afresh.
  if (getFrame() != nullptr) close();
  vst2::AEffGUIEditor::open(ptr);
  if (!view.open(ptr)) {
    vst2::AEffGUIEditor::close();
    return false;
  }
  attachFrame(view.getFrame());
  // The window's own screen may have another scale than the system's.
  takeSize();
  return true;
}

void SDEditor::close() {
  static_cast<void>(detachFrame());  // the view owns it
  view.close();
  vst2::AEffGUIEditor::close();
}

bool SDEditor::setKnobMode(vst2::int32 mode) {
  view.setKnobMode(mode);
  return vst2::AEffGUIEditor::setKnobMode(mode);
}

void SDEditor::setParameter(vst2::int32 index, float) {
  if (index == kGainParameter) view.gainChanged();
}

void SDEditor::GainLink::beginEdit() { owner.beginEdit(kGainParameter); }

void SDEditor::GainLink::setGain(float value) {
  owner.effect->setParameterAutomated(kGainParameter, value);
}

// Hosts that support audioMasterSizeWindow resize their window to the new
// scale; the others leave it, and the editor shows its top-left part.
void SDEditor::GainLink::editorResized(int width, int height) {
  owner.takeSize();
  if (owner.effect != nullptr) static_cast<void>(owner.effect->sizeWindow(width, height));
}

void SDEditor::GainLink::endEdit() { owner.endEdit(kGainParameter); }

float SDEditor::GainLink::getGain() const { return owner.effect->getParameter(kGainParameter); }

void SDEditor::GainLink::gestureIdle() {
  if (owner.effect != nullptr) owner.effect->masterIdle();
}

}  // namespace qorv::vst2
