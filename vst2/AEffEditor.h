// The editor interface of the base layer: what the request router calls for
// the editor requests. The GUI kit's AEffGUIEditor builds on it.
#pragma once

#include "Abi.h"

namespace qorv::vst2 {

class AudioEffect;

// A key as the host forwards it with effEditKeyDown / effEditKeyUp.
struct VstKeyCode {
  int32 character;         // the character, 0 for a virtual key
  unsigned char virt;      // a VstVirtualKey, 0 for a character
  unsigned char modifier;  // VstModifierKey bits
};

class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
  // Unregisters from the effect if still registered, so that an editor whose
  // construction failed half-way is never deleted a second time by the effect.
  virtual ~AEffEditor();

  AEffEditor(const AEffEditor&) = delete;
  AEffEditor& operator=(const AEffEditor&) = delete;

  virtual AudioEffect* getEffect() { return effect; }
  virtual bool getRect(ERect** rect) {
    *rect = nullptr;
    return false;
  }
  virtual bool open(void* ptr) {
    systemWindow = ptr;
    return false;
  }
  virtual void close() { systemWindow = nullptr; }
  virtual bool isOpen() { return systemWindow != nullptr; }
  virtual void idle() {}
  virtual bool onKeyDown(VstKeyCode&) { return false; }
  virtual bool onKeyUp(VstKeyCode&) { return false; }
  virtual bool onWheel(float) { return false; }
  virtual bool setKnobMode(int32) { return false; }

 protected:
  AudioEffect* effect;
  void* systemWindow = nullptr;
};

}  // namespace qorv::vst2
