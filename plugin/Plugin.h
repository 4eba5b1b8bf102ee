// The general effect: the Gain parameter, the program bank and the names.
#pragma once

#include <atomic>

#include "AudioEffectX.h"

namespace qorv {

constexpr vst::int32 kNumPrograms = 16;
constexpr vst::int32 kNumParams = 3;
constexpr vst::int32 kGainParam = 2;
constexpr vst::int32 kUniqueId = vst::fourCharCode('Q', 'o', 'r', 'v');

struct PluginProgram {
  PluginProgram();

  // Written by setParameter from any host thread; one whole store suffices.
  std::atomic<float> gain;
  char name[vst::kVstMaxProgNameLen];
};

class Plugin : public vst::AudioEffectX {
 public:
  explicit Plugin(vst::audioMasterCallback audioMaster);
  ~Plugin() override;

  void resume() override;
  void processReplacing(float** inputs, float** outputs, vst::int32 sampleFrames) override;

  void setParameter(vst::int32 index, float value) override;
  float getParameter(vst::int32 index) override;
  void setProgram(vst::int32 program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(vst::int32 index, char* label) override;
  void getParameterDisplay(vst::int32 index, char* text) override;
  void getParameterName(vst::int32 index, char* text) override;
  bool getProgramNameIndexed(vst::int32 category, vst::int32 index, char* text) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  vst::int32 getVendorVersion() override;
  vst::int32 getPlugCategory() override;

 protected:
  PluginProgram* programs = nullptr;
  // Written from any host thread, read once per block on the audio thread:
  // a single 32-bit store and load, so relaxed order suffices.
  std::atomic<float> gain{0.0f};
};

}  // namespace qorv
