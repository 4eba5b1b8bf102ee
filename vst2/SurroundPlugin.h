// The six-channel maximizer: speaker arrangements, the block handed to the
// core, and the identity answers that differ from Plugin's.
#pragma once

#include <atomic>

#include "Plugin.h"

namespace qorv::vst2 {

class SurroundPlugin : public Plugin {
 public:
  explicit SurroundPlugin(vst2::audioMasterCallback audioMaster);
  ~SurroundPlugin() override;

  void resume() override;
  void suspend() override;
  void setBlockSize(vst2::int32 size) override;
  // Audio thread: no allocation, no locks, no system calls.
  void processReplacing(float** inputs, float** outputs, vst2::int32 sampleFrames) override;
  void setParameter(vst2::int32 index, float value) override;
  bool setSpeakerArrangement(vst2::VstSpeakerArrangement* pluginInput,
                             vst2::VstSpeakerArrangement* pluginOutput) override;
  bool getSpeakerArrangement(vst2::VstSpeakerArrangement** pluginInput,
                             vst2::VstSpeakerArrangement** pluginOutput) override;
  vst2::int32 getVendorVersion() override;
  vst2::int32 getPlugCategory() override;

 private:
  void releaseArrangements();

  vst2::VstSpeakerArrangement* inputArrangement = nullptr;
  vst2::VstSpeakerArrangement* outputArrangement = nullptr;
  std::atomic<bool> resumed{false};
};

}  // namespace qorv::vst2
