#include "AEffGUIEditor.h"

#include <utility>

#include "CFrame.h"

namespace gui {

CKeyCode keyCodeOf(const vst::VstKeyCode& key) {
  CKeyCode out;
  switch (key.virt) {
    case vst::VKEY_LEFT:
      out.virt = kKeyLeft;
      break;
    case vst::VKEY_UP:
      out.virt = kKeyUp;
      break;
    case vst::VKEY_RIGHT:
      out.virt = kKeyRight;
      break;
    case vst::VKEY_DOWN:
      out.virt = kKeyDown;
      break;
    default:
      break;
  }
  if (key.virt == 0 && key.character >= 0x20 && key.character <= 0x7e)
    out.character = key.character;
  if ((key.modifier & vst::MODIFIER_SHIFT) != 0) out.modifiers |= kShift;
  if ((key.modifier & vst::MODIFIER_ALTERNATE) != 0) out.modifiers |= kAlt;
  if ((key.modifier & vst::MODIFIER_CONTROL) != 0) out.modifiers |= kControl;
  return out;
}

AEffGUIEditor::AEffGUIEditor(vst::AudioEffect* effect) : vst::AEffEditor(effect) {
  if (effect != nullptr) effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() { CFrame::destroy(detachFrame()); }

bool AEffGUIEditor::getRect(vst::ERect** out) {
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

bool AEffGUIEditor::onKeyDown(vst::VstKeyCode& key) {
  return frame != nullptr && frame->onKeyDown(keyCodeOf(key));
}

bool AEffGUIEditor::onKeyUp(vst::VstKeyCode& key) {
  return frame != nullptr && frame->onKeyUp(keyCodeOf(key));
}

bool AEffGUIEditor::setKnobMode(vst::int32 mode) {
  knobMode = mode;
  return true;
}

bool AEffGUIEditor::beginEdit(vst::int32 index) {
  return effect != nullptr && effect->beginEdit(index);
}

bool AEffGUIEditor::endEdit(vst::int32 index) {
  return effect != nullptr && effect->endEdit(index);
}

void AEffGUIEditor::doIdleStuff() {
  if (frame != nullptr) frame->update();
  if (effect != nullptr) effect->masterIdle();
}

CFrame* AEffGUIEditor::detachFrame() { return std::exchange(frame, nullptr); }

}  // namespace gui
