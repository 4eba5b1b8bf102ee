#include "Plugin.h"

#include <cstdio>

#include "GainDb.h"

namespace qorv {

Plugin::Plugin(vst::audioMasterCallback audioMaster)
    : vst::AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
  // Program 0 is current and Gain 0.0 from the members' own values.
  setNumInputs(1);
  setNumOutputs(1);
  setUniqueID(instance.description().vst2UniqueId);
  vst::AudioEffectX::resume();
}

Plugin::~Plugin() = default;

// The general effect has no signal path of its own; SurroundPlugin has.
void Plugin::processReplacing(float**, float**, vst::int32) {}

void Plugin::setParameter(vst::int32 index, float value) {
  if (index == kGainParam) instance.setGain(value);
}

float Plugin::getParameter(vst::int32 index) {
  return index == kGainParam ? instance.gain() : 0.0f;
}

void Plugin::setProgram(vst::int32 program) {
  if (!ProgramBank::isProgram(program)) return;
  curProgram.store(program, std::memory_order_relaxed);
  // Through setParameter, so that the editor follows.
  instance.selectProgram(program);
  setParameter(kGainParam, instance.storedGain(program));
}

void Plugin::setProgramName(char* name) {
  // Longer names are cut to what the field holds.
  instance.setProgramName(curProgram.load(std::memory_order_relaxed), name);
}

void Plugin::getProgramName(char* name) {
  instance.displayName(curProgram.load(std::memory_order_relaxed), name);
}

void Plugin::getParameterLabel(vst::int32 index, char* label) {
  if (index == kGainParam) copyText(label, "dB", vst::kVstMaxParamStrLen);
}

void Plugin::getParameterDisplay(vst::int32 index, char* text) {
  if (index != kGainParam) return;
  char full[16];
  std::snprintf(full, sizeof full, "%d", instance.gainDb());
  copyText(text, full, vst::kVstMaxParamStrLen);  // a longer text is cut after 8 characters
}

void Plugin::getParameterName(vst::int32 index, char* text) {
  if (index == kGainParam) copyText(text, "Gain", vst::kVstMaxParamStrLen);
}

bool Plugin::getProgramNameIndexed(vst::int32, vst::int32 index, char* text) {
  if (!ProgramBank::isProgram(index)) return false;
  copyText(text, instance.programName(index), kProgramNameSize - 1);
  return true;
}

bool Plugin::getEffectName(char* name) {
  copyText(name, instance.description().name, vst::kVstMaxEffectNameLen - 1);
  return true;
}

bool Plugin::getVendorString(char* text) {
  if (text != nullptr) copyText(text, instance.description().vendor, vst::kVstMaxVendorStrLen - 1);
  return true;
}

bool Plugin::getProductString(char* text) {
  if (text != nullptr)
    copyText(text, instance.description().product, vst::kVstMaxProductStrLen - 1);
  return true;
}

vst::int32 Plugin::getVendorVersion() { return 1000; }

vst::int32 Plugin::getPlugCategory() { return vst::kPlugCategEffect; }

}  // namespace qorv
