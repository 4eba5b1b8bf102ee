/*
 * Connects a host's editor calls to the frame that a derived editor attaches: idle and key calls
 * go on to the frame when there is one, and gesture brackets go to the effect. The frame pointer
 * is shared with other threads through an atomic pointer and a count of users.
 */
#include "AEffGUIEditor.h"

#include <thread>

#include "CFrame.h"

namespace gui {

AEffGUIEditor::AEffGUIEditor(vst::AudioEffect* effect) : vst::AEffEditor(effect) {
  if (effect != nullptr) effect->setEditor(this);
}

// Other threads are waited out before the frame goes; destroy accepts the null that detachFrame
// returns when no frame is open.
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
  if (CFrame* f = getFrame()) f->idle();
  inIdle = false;
}

bool AEffGUIEditor::onKeyDown(vst::VstKeyCode& key) {
  CFrame* f = getFrame();
  return f != nullptr && f->onKeyDown(key);
}

bool AEffGUIEditor::onKeyUp(vst::VstKeyCode& key) {
  CFrame* f = getFrame();
  return f != nullptr && f->onKeyUp(key);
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

// Calls update, not idle, so a drag redraws without pumping window events again from inside a
// mouse handler.
void AEffGUIEditor::doIdleStuff() {
  if (CFrame* f = getFrame()) f->update();
  if (effect != nullptr) effect->masterIdle();
}

AEffGUIEditor::FrameUse::FrameUse(AEffGUIEditor& editor) : owner(editor) {
  owner.frameUsers.fetch_add(1, std::memory_order_seq_cst);
  used = owner.frame.load(std::memory_order_seq_cst);
}

// Release order makes everything done with the frame visible to detachFrame once it reads the
// lowered count.
AEffGUIEditor::FrameUse::~FrameUse() { owner.frameUsers.fetch_sub(1, std::memory_order_release); }

void AEffGUIEditor::attachFrame(CFrame* newFrame) {
  frame.store(newFrame, std::memory_order_seq_cst);
}

CFrame* AEffGUIEditor::detachFrame() {
  CFrame* old = frame.exchange(nullptr, std::memory_order_seq_cst);
  // A setParameter inside stores two floats and leaves: the wait is short.
  while (frameUsers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  return old;
}

}  // namespace gui
