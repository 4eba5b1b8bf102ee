/*
 * Passes the host's editor requests down to the attached frame and the controls' edit gestures up
 * to the effect. The frame pointer is the shared state: a derived class attaches and detaches it,
 * and while it is null idle does nothing and keys are answered false. The rectangle and knob mode
 * are kept here and need no frame.
 */
#include "AEffGUIEditor.h"

#include <utility>

#include "CFrame.h"

namespace qorv::vst2 {

gui::CKeyCode keyCodeOf(const vst2::VstKeyCode& key) {
  gui::CKeyCode out;
  switch (key.virt) {
    case vst2::VKEY_LEFT:
      out.virt = gui::kKeyLeft;
      break;
    case vst2::VKEY_UP:
      out.virt = gui::kKeyUp;
      break;
    case vst2::VKEY_RIGHT:
      out.virt = gui::kKeyRight;
      break;
    case vst2::VKEY_DOWN:
      out.virt = gui::kKeyDown;
      break;
    default:
      break;
  }
  // Printable ASCII passes only without a virtual key: 0x41 is copied, while 0x0d or 0xe9 leaves
  // the character at its default.
  if (key.virt == 0 && key.character >= 0x20 && key.character <= 0x7e)
    out.character = key.character;
  if ((key.modifier & vst2::MODIFIER_SHIFT) != 0) out.modifiers |= gui::kShift;
  if ((key.modifier & vst2::MODIFIER_ALTERNATE) != 0) out.modifiers |= gui::kAlt;
  if ((key.modifier & vst2::MODIFIER_CONTROL) != 0) out.modifiers |= gui::kControl;
  return out;
}

AEffGUIEditor::AEffGUIEditor(vst2::AudioEffect* effect) : vst2::AEffEditor(effect) {
  if (effect != nullptr) effect->setEditor(this);
}

// The member is already null while the frame is torn down, so a nested call finds no frame.
AEffGUIEditor::~AEffGUIEditor() { gui::CFrame::destroy(detachFrame()); }

bool AEffGUIEditor::getRect(vst2::ERect** out) {
  *out = &rect;
  return true;
}

bool AEffGUIEditor::open(void* ptr) {
  systemWindow = ptr;
  return true;
}

void AEffGUIEditor::idle() {
  // A host may answer audioMasterIdle with another effEditIdle.
  if (inIdle) return;
  inIdle = true;
  if (frame != nullptr) frame->idle();
  inIdle = false;
}

bool AEffGUIEditor::onKeyDown(vst2::VstKeyCode& key) {
  return frame != nullptr && frame->onKeyDown(keyCodeOf(key));
}

bool AEffGUIEditor::onKeyUp(vst2::VstKeyCode& key) {
  return frame != nullptr && frame->onKeyUp(keyCodeOf(key));
}

bool AEffGUIEditor::setKnobMode(vst2::int32 mode) {
  knobMode = mode;
  return true;
}

bool AEffGUIEditor::beginEdit(vst2::int32 index) {
  return effect != nullptr && effect->beginEdit(index);
}

bool AEffGUIEditor::endEdit(vst2::int32 index) {
  return effect != nullptr && effect->endEdit(index);
}

void AEffGUIEditor::doIdleStuff() {
  // Repaints first, because masterIdle may come straight back through effEditIdle into idle().
  if (frame != nullptr) frame->update();
  if (effect != nullptr) effect->masterIdle();
}

gui::CFrame* AEffGUIEditor::detachFrame() { return std::exchange(frame, nullptr); }

}  // namespace qorv::vst2
