/*
 * Keeps a bank of programs, each with a gain and a name, and answers the host's questions about
 * them as text. The gain exists twice: in the current program's record and in a live copy that
 * getParameter and the display read. setParameter writes both, and setProgram switches the record
 * and then sends its gain through setParameter to refresh the live copy. Text answers go through
 * copyText, which bounds them; audio processing is left empty here for a derived class to
 * override.
 */
#include "Plugin.h"

#include <cstdio>
#include <cstring>

#include "GainDb.h"

namespace qorv {

namespace {

constexpr char kInitName[] = "Init";
// One less than the field, because copyText writes its terminator after the last copied character.
constexpr std::size_t kMaxNameChars = vst::kVstMaxProgNameLen - 1;

// Copies at most maxChars characters and always terminates.
void copyText(char* to, const char* from, std::size_t maxChars) {
  // The target needs room for maxChars + 1 bytes; strnlen stops at maxChars, so a longer source
  // need not be terminated within that range.
  const std::size_t length = strnlen(from, maxChars);
  std::memcpy(to, from, length);
  to[length] = 0;
}

}  // namespace

PluginProgram::PluginProgram() : gain(0.0f) { copyText(name, kInitName, kMaxNameChars); }

Plugin::Plugin(vst::audioMasterCallback audioMaster)
    : vst::AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
  programs = new PluginProgram[static_cast<std::size_t>(numPrograms)];
  gain.store(0.0f, std::memory_order_relaxed);
  // Still only a Plugin here: this reaches Plugin's own setParameter.
  if (programs != nullptr) setProgram(0);
  setNumInputs(1);
  setNumOutputs(1);
  setUniqueID(kUniqueId);
  Plugin::resume();
}

Plugin::~Plugin() { delete[] programs; }

void Plugin::resume() { vst::AudioEffectX::resume(); }

void Plugin::processReplacing(float**, float**, vst::int32) {}

void Plugin::setParameter(vst::int32 index, float value) {
  // Only index 2 carries a value; the other indices the host may use are ignored here and read
  // back as 0.
  if (index != kGainParam) return;
  programs[curProgram.load(std::memory_order_relaxed)].gain.store(value, std::memory_order_relaxed);
  gain.store(value, std::memory_order_relaxed);
}

float Plugin::getParameter(vst::int32 index) {
  return index == kGainParam ? gain.load(std::memory_order_relaxed) : 0.0f;
}

void Plugin::setProgram(vst::int32 program) {
  if (program < 0 || program >= numPrograms) return;
  PluginProgram& record = programs[program];
  // The index has to change before setParameter runs, because setParameter stores into the current
  // program's record. In the other order the new program's gain would overwrite the old program's.
  curProgram.store(program, std::memory_order_relaxed);
  setParameter(kGainParam, record.gain.load(std::memory_order_relaxed));
}

void Plugin::setProgramName(char* name) {
  // Longer names are cut to what the field holds.
  copyText(programs[curProgram.load(std::memory_order_relaxed)].name, name, kMaxNameChars);
}

void Plugin::getProgramName(char* name) {
  const vst::int32 current = curProgram.load(std::memory_order_relaxed);
  const char* stored = programs[current].name;
  // An unnamed program is shown with its number counted from 1, so index 0 reads "Init 1". Only
  // the answer is numbered; the stored name stays "Init", which keeps this test working.
  if (std::strcmp(stored, kInitName) == 0)
    std::snprintf(name, vst::kVstMaxProgNameLen, "Init %d", current + 1);
  else
    copyText(name, stored, kMaxNameChars);
}

void Plugin::getParameterLabel(vst::int32 index, char* label) {
  if (index == kGainParam) copyText(label, "dB", vst::kVstMaxParamStrLen);
}

void Plugin::getParameterDisplay(vst::int32 index, char* text) {
  if (index != kGainParam) return;
  // Room for every 32-bit int: at most 11 characters with the sign, plus the terminator.
  char full[16];
  std::snprintf(full, sizeof full, "%d", gainDbOf(gain.load(std::memory_order_relaxed)));
  copyText(text, full, vst::kVstMaxParamStrLen);  // a longer text is cut after 8 characters
}

void Plugin::getParameterName(vst::int32 index, char* text) {
  if (index == kGainParam) copyText(text, "Gain", vst::kVstMaxParamStrLen);
}

bool Plugin::getProgramNameIndexed(vst::int32, vst::int32 index, char* text) {
  if (index < 0 || index > kNumPrograms - 1) return false;
  copyText(text, programs[index].name, kMaxNameChars);
  return true;
}

bool Plugin::getEffectName(char* name) {
  copyText(name, "Qorv", vst::kVstMaxEffectNameLen - 1);
  return true;
}

bool Plugin::getVendorString(char* text) {
  if (text != nullptr) copyText(text, "Tellvane", vst::kVstMaxVendorStrLen - 1);
  return true;
}

bool Plugin::getProductString(char* text) {
  if (text != nullptr) copyText(text, "Qorv Volume Maximizer", vst::kVstMaxProductStrLen - 1);
  return true;
}

vst::int32 Plugin::getVendorVersion() { return 1000; }

vst::int32 Plugin::getPlugCategory() { return vst::kPlugCategEffect; }

}  // namespace qorv
