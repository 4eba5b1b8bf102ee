#include "SDEditor.h"

#include "CFrame.h"

namespace qorv {

namespace {

constexpr vst::int32 kGainParameter = 2;
static_assert(Editor::kGainTag == kGainParameter);

}  // namespace

SDEditor::SDEditor(vst::AudioEffect* effect) : gui::AEffGUIEditor(effect) {
  rect.right = static_cast<std::int16_t>(view.getWidth());
  rect.bottom = static_cast<std::int16_t>(view.getHeight());
}

// The host closes the window before it deletes the effect; if it has not,
// the window goes first.
SDEditor::~SDEditor() { close(); }

bool SDEditor::open(void* ptr) {
  // A second open without a close in between starts afresh.
  if (getFrame() != nullptr) close();
  gui::AEffGUIEditor::open(ptr);
  if (!view.open(ptr)) {
    gui::AEffGUIEditor::close();
    return false;
  }
  attachFrame(view.getFrame());
  return true;
}

void SDEditor::close() {
  static_cast<void>(detachFrame());  // the view owns it
  view.close();
  gui::AEffGUIEditor::close();
}

bool SDEditor::setKnobMode(vst::int32 mode) {
  view.setKnobMode(mode);
  return gui::AEffGUIEditor::setKnobMode(mode);
}

void SDEditor::setParameter(vst::int32 index, float) {
  if (index == kGainParameter) view.gainChanged();
}

void SDEditor::GainLink::beginEdit() { owner.beginEdit(kGainParameter); }

void SDEditor::GainLink::setGain(float value) {
  owner.effect->setParameterAutomated(kGainParameter, value);
}

void SDEditor::GainLink::endEdit() { owner.endEdit(kGainParameter); }

float SDEditor::GainLink::getGain() const { return owner.effect->getParameter(kGainParameter); }

void SDEditor::GainLink::gestureIdle() {
  if (owner.effect != nullptr) owner.effect->masterIdle();
}

}  // namespace qorv
