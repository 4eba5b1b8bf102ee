#include "Plugin.h"

#include <cstdio>

#include "GainDb.h"

namespace qorv::vst2 {

Plugin::Plugin(vst2::audioMasterCallback audioMaster)
    : vst2::AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
  // Program 0 is current and Gain 0.0 from the members' own values.
  setNumInputs(1);
  setNumOutputs(1);
  setUniqueID(instance.description().vst2UniqueId);
  vst2::AudioEffectX::resume();
}

Plugin::~Plugin() = default;

// The general effect has no signal path of its own; SurroundPlugin has.
void Plugin::processReplacing(float**, float**, vst2::int32) {}

void Plugin::setParameter(vst2::int32 index, float value) {
  if (index == kGainParam) instance.setGain(value);
}

float Plugin::getParameter(vst2::int32 index) {
  return index == kGainParam ? instance.gain() : 0.0f;
}

void Plugin::setProgram(vst2::int32 program) {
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

void Plugin::getParameterLabel(vst2::int32 index, char* label) {
  if (index == kGainParam) copyText(label, "dB", vst2::kVstMaxParamStrLen);
}

void Plugin::getParameterDisplay(vst2::int32 index, char* text) {
  if (index != kGainParam) return;
  char full[16];
  std::snprintf(full, sizeof full, "%d", instance.gainDb());
  copyText(text, full, vst2::kVstMaxParamStrLen);  // a longer text is cut after 8 characters
}

void Plugin::getParameterName(vst2::int32 index, char* text) {
  if (index == kGainParam) copyText(text, "Gain", vst2::kVstMaxParamStrLen);
}

bool Plugin::getProgramNameIndexed(vst2::int32, vst2::int32 index, char* text) {
  if (!ProgramBank::isProgram(index)) return false;
  copyText(text, instance.programName(index), kProgramNameSize - 1);
  return true;
}

bool Plugin::getEffectName(char* name) {
  copyText(name, instance.description().name, vst2::kVstMaxEffectNameLen - 1);
  return true;
}

bool Plugin::getVendorString(char* text) {
  if (text != nullptr) copyText(text, instance.description().vendor, vst2::kVstMaxVendorStrLen - 1);
  return true;
}

bool Plugin::getProductString(char* text) {
  if (text != nullptr)
    copyText(text, instance.description().product, vst2::kVstMaxProductStrLen - 1);
  return true;
}

vst2::int32 Plugin::getVendorVersion() { return 1000; }

vst2::int32 Plugin::getPlugCategory() { return vst2::kPlugCategEffect; }

}  // namespace qorv::vst2
