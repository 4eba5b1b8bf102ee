// The six-channel maximizer: speaker arrangements, the block handed to the
// core, the identity answers that differ from Plugin's and, for Qorv
// Lookahead, its latency by rate and its state as chunks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "BankState.h"
#include "Plugin.h"

namespace qorv::vst2 {

class SurroundPlugin : public Plugin {
 public:
  explicit SurroundPlugin(vst2::audioMasterCallback audioMaster,
                          const Description& description = qorvDescription());
  ~SurroundPlugin() override;

  void open() override;
  void resume() override;
  void suspend() override;
  void setSampleRate(float rate) override;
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
  vst2::int32 getChunk(void** data, bool isPreset) override;
  vst2::int32 setChunk(void* data, vst2::int32 byteSize, bool isPreset) override;

 private:
  void releaseArrangements();
  // Main thread, while suspended: the core's memory for the rate and block
  // size the host announced, and the latency that comes with the rate.
  void prepareStream();

  // What effGetChunk last handed out; valid until the next request.
  std::array<std::uint8_t, kMaxStateSize> chunk{};
  // Whether the host has sent effOpen: before it, it does not know the
  // effect and cannot be told that the delay changed.
  bool opened = false;

  vst2::VstSpeakerArrangement* inputArrangement = nullptr;
  vst2::VstSpeakerArrangement* outputArrangement = nullptr;
  std::atomic<bool> resumed{false};
};

}  // namespace qorv::vst2
