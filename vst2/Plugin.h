// The general effect: the parameters, the program bank and the names, over
// the format-neutral core that holds them and runs the engine. Everything a
// host reads comes from the description, so one class serves Qorv and Qorv
// Lookahead.
#pragma once

#include "AudioEffectX.h"
#include "Instance.h"

namespace qorv::vst2 {

// Qorv's: its Gain sits at index 2 of three.
constexpr vst2::int32 kNumParams = 3;
constexpr vst2::int32 kGainParam = 2;
constexpr vst2::int32 kUniqueId = vst2::fourCharCode('Q', 'o', 'r', 'v');

static_assert(kProgramNameSize == vst2::kVstMaxProgNameLen);

class Plugin : public vst2::AudioEffectX {
 public:
  explicit Plugin(vst2::audioMasterCallback audioMaster,
                  const Description& description = qorvDescription());
  ~Plugin() override;

  void processReplacing(float** inputs, float** outputs, vst2::int32 sampleFrames) override;

  void setParameter(vst2::int32 index, float value) override;
  float getParameter(vst2::int32 index) override;
  void setProgram(vst2::int32 program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(vst2::int32 index, char* label) override;
  void getParameterDisplay(vst2::int32 index, char* text) override;
  void getParameterName(vst2::int32 index, char* text) override;
  bool getProgramNameIndexed(vst2::int32 category, vst2::int32 index, char* text) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  vst2::int32 getVendorVersion() override;
  vst2::int32 getPlugCategory() override;

 protected:
  // The description's index of the parameter at VST 2.4 index, or -1.
  std::int32_t parameterAt(vst2::int32 index) const;

  // The bank, Gain (written from any host thread, read once per block) and
  // the engine state. The current program is the base layer's curProgram
  // too, which answers effGetProgram.
  Instance instance;
};

}  // namespace qorv::vst2
