// The general effect: the Gain parameter, the program bank and the names,
// over the format-neutral core that holds Gain and runs the engine.
#pragma once

#include "AudioEffectX.h"
#include "Instance.h"

namespace qorv {

constexpr vst::int32 kNumParams = 3;
constexpr vst::int32 kGainParam = 2;
constexpr vst::int32 kUniqueId = vst::fourCharCode('Q', 'o', 'r', 'v');

static_assert(kProgramNameSize == vst::kVstMaxProgNameLen);

class Plugin : public vst::AudioEffectX {
 public:
  explicit Plugin(vst::audioMasterCallback audioMaster);
  ~Plugin() override;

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
  // The bank, Gain (written from any host thread, read once per block) and
  // the engine state. The current program is the base layer's curProgram
  // too, which answers effGetProgram.
  Instance instance;
};

}  // namespace qorv
