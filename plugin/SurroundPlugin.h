// The six-channel maximizer: speaker arrangements, engine state and the
// identity answers that differ from Plugin's.
#pragma once

#include "Plugin.h"

namespace qorv {

constexpr vst::int32 kMaxChannels = 6;

class SurroundPlugin : public Plugin {
 public:
  explicit SurroundPlugin(vst::audioMasterCallback audioMaster);
  ~SurroundPlugin() override;

  void resume() override;
  // Audio thread: no allocation, no locks, no system calls.
  void processReplacing(float** inputs, float** outputs, vst::int32 sampleFrames) override;
  void setParameter(vst::int32 index, float value) override;
  bool setSpeakerArrangement(vst::VstSpeakerArrangement* pluginInput,
                             vst::VstSpeakerArrangement* pluginOutput) override;
  bool getSpeakerArrangement(vst::VstSpeakerArrangement** pluginInput,
                             vst::VstSpeakerArrangement** pluginOutput) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  vst::int32 getVendorVersion() override;
  vst::int32 getPlugCategory() override;

 private:
  void releaseArrangements();

  vst::VstSpeakerArrangement* inputArrangement = nullptr;
  vst::VstSpeakerArrangement* outputArrangement = nullptr;
  vst::int32 gainDb = 0;
  // What a block of digital silence leaves: the first block starts as if one
  // had gone before.
  float lastSegmentGain[kMaxChannels] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  float lastOutputSample[kMaxChannels] = {};
};

}  // namespace qorv
