#include "Plugin.h"

#include "Parameters.h"

namespace qorv::vst2 {

Plugin::Plugin(vst2::audioMasterCallback audioMaster, const Description& description)
    : vst2::AudioEffectX(audioMaster, description.numPrograms, description.vst2NumParams),
      instance(description) {
  // Program 0 is current and every parameter at its default from the
  // members' own values.
  setNumInputs(1);
  setNumOutputs(1);
  setUniqueID(description.vst2UniqueId);
  vst2::AudioEffectX::resume();
}

Plugin::~Plugin() = default;

std::int32_t Plugin::parameterAt(vst2::int32 index) const {
  return index < 0 ? -1 : instance.description().indexOfVst2(static_cast<std::uint32_t>(index));
}

// The general effect has no signal path of its own; SurroundPlugin has.
void Plugin::processReplacing(float**, float**, vst2::int32) {}

// The value is stored and answered as the float the host gave, bit for bit
// (a NaN keeps its payload): no round trip through double.
void Plugin::setParameter(vst2::int32 index, float value) {
  const std::int32_t at = parameterAt(index);
  if (at < 0) return;
  if (instance.description().parameters[static_cast<std::size_t>(at)].kind ==
      ParameterKind::Ceiling)
    instance.setCeiling(value);
  else
    instance.setGain(value);
}

float Plugin::getParameter(vst2::int32 index) {
  const std::int32_t at = parameterAt(index);
  if (at < 0) return 0.0f;
  return instance.description().parameters[static_cast<std::size_t>(at)].kind ==
                 ParameterKind::Ceiling
             ? instance.ceiling()
             : instance.gain();
}

void Plugin::setProgram(vst2::int32 program) {
  if (!ProgramBank::isProgram(program)) return;
  curProgram.store(program, std::memory_order_relaxed);
  instance.selectProgram(program);
  // Through setParameter, so that the editor follows.
  for (const ParameterInfo& p : instance.description().parameters)
    setParameter(static_cast<vst2::int32>(p.vst2Index), p.kind == ParameterKind::Ceiling
                                                            ? instance.storedCeiling(program)
                                                            : instance.storedGain(program));
}

void Plugin::setProgramName(char* name) {
  // Longer names are cut to what the field holds.
  instance.setProgramName(curProgram.load(std::memory_order_relaxed), name);
}

void Plugin::getProgramName(char* name) {
  instance.displayName(curProgram.load(std::memory_order_relaxed), name);
}

void Plugin::getParameterLabel(vst2::int32 index, char* label) {
  const std::int32_t at = parameterAt(index);
  if (at >= 0)
    copyText(label, instance.description().parameters[static_cast<std::size_t>(at)].unit,
             vst2::kVstMaxParamStrLen);
}

void Plugin::getParameterDisplay(vst2::int32 index, char* text) {
  const std::int32_t at = parameterAt(index);
  if (at < 0) return;
  char full[16];
  instance.parameterText(static_cast<std::uint32_t>(at), full, sizeof full, false);
  copyText(text, full, vst2::kVstMaxParamStrLen);  // a longer text is cut after 8 characters
}

void Plugin::getParameterName(vst2::int32 index, char* text) {
  const std::int32_t at = parameterAt(index);
  if (at >= 0)
    copyText(text, instance.description().parameters[static_cast<std::size_t>(at)].name,
             vst2::kVstMaxParamStrLen);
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
