// The 2.x requests of the base layer, with the default answers an effect gets
// for every operation it does not override.
#pragma once

#include "AudioEffect.h"

namespace qorv::vst2 {

class AudioEffectX : public AudioEffect {
 public:
  AudioEffectX(audioMasterCallback audioMaster, int32 numPrograms, int32 numParams)
      : AudioEffect(audioMaster, numPrograms, numParams) {}

  intptr dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) override;

  // Asks the host for MIDI only for a synth or an effect that wants events.
  void resume() override;

  virtual int32 processEvents(void*) { return 0; }
  virtual bool canParameterBeAutomated(int32) { return true; }
  virtual bool string2parameter(int32, char*) { return false; }
  virtual bool getProgramNameIndexed(int32, int32, char*) { return false; }
  virtual bool getInputProperties(int32, void*) { return false; }
  virtual bool getOutputProperties(int32, void*) { return false; }
  virtual int32 getPlugCategory() { return kPlugCategUnknown; }
  virtual bool setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) {
    return false;
  }
  virtual bool getSpeakerArrangement(VstSpeakerArrangement** pluginInput,
                                     VstSpeakerArrangement** pluginOutput) {
    *pluginInput = nullptr;
    *pluginOutput = nullptr;
    return false;
  }
  virtual bool setBypass(bool) { return false; }
  virtual bool getEffectName(char*) { return false; }
  virtual bool getVendorString(char*) { return false; }
  virtual bool getProductString(char*) { return false; }
  virtual int32 getVendorVersion() { return 0; }
  virtual intptr vendorSpecific(int32, intptr, void*, float) { return 0; }
  virtual int32 canDo(char*) { return 0; }
  virtual int32 getGetTailSize() { return 0; }
  virtual bool getParameterProperties(int32, void*) { return false; }
  virtual int32 getVstVersion() { return kVstVersion; }
  virtual bool beginSetProgram() { return false; }
  virtual bool endSetProgram() { return false; }
  virtual int32 startProcess() { return 0; }
  virtual int32 stopProcess() { return 0; }
  virtual int32 beginLoadBank(void*) { return 0; }
  virtual int32 beginLoadProgram(void*) { return 0; }
  virtual bool setProcessPrecision(int32) { return false; }
  virtual int32 getNumMidiInputChannels() { return 0; }
  virtual int32 getNumMidiOutputChannels() { return 0; }

  // Speaker-arrangement helpers. Each builds the new record before it releases
  // the old one, so a failed allocation answers false and leaves *arrangement
  // as it was: the effect never holds a dangling or null record.
  bool allocateArrangement(VstSpeakerArrangement** arrangement, int32 nbChannels);
  bool deallocateArrangement(VstSpeakerArrangement** arrangement);
  bool matchArrangement(VstSpeakerArrangement** arrangement, const VstSpeakerArrangement* source);
};

}  // namespace qorv::vst2
