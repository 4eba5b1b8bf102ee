// The six-channel maximizer: speaker arrangements, the block handed to the
// core, and the identity answers that differ from Plugin's.
#pragma once

#include <atomic>

#include "Plugin.h"

namespace qorv {

class SurroundPlugin : public Plugin {
 public:
  explicit SurroundPlugin(vst::audioMasterCallback audioMaster);
  ~SurroundPlugin() override;

  void resume() override;
  void suspend() override;
  void setBlockSize(vst::int32 size) override;
  // Audio thread: no allocation, no locks, no system calls.
  void processReplacing(float** inputs, float** outputs, vst::int32 sampleFrames) override;
  void setParameter(vst::int32 index, float value) override;
  bool setSpeakerArrangement(vst::VstSpeakerArrangement* pluginInput,
                             vst::VstSpeakerArrangement* pluginOutput) override;
  bool getSpeakerArrangement(vst::VstSpeakerArrangement** pluginInput,
                             vst::VstSpeakerArrangement** pluginOutput) override;
  vst::int32 getVendorVersion() override;
  vst::int32 getPlugCategory() override;

 private:
  void releaseArrangements();

  vst::VstSpeakerArrangement* inputArrangement = nullptr;
  vst::VstSpeakerArrangement* outputArrangement = nullptr;
  std::atomic<bool> resumed{false};
};

}  // namespace qorv
