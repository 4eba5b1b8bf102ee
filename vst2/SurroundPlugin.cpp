#include "SurroundPlugin.h"

#include <new>

#if QORV_WITH_EDITOR
#include "Gui.h"
#endif

namespace qorv::vst2 {

SurroundPlugin::SurroundPlugin(vst2::audioMasterCallback audioMaster) : Plugin(audioMaster) {
  setNumInputs(kMaxChannels);
  setNumOutputs(kMaxChannels);
  try {
    if (!allocateArrangement(&inputArrangement, kMaxChannels)) throw std::bad_alloc();
    inputArrangement->type = vst2::kSpeakerArr51;
    if (!allocateArrangement(&outputArrangement, kMaxChannels)) throw std::bad_alloc();
    outputArrangement->type = vst2::kSpeakerArr51;
#if QORV_WITH_EDITOR
    // Registers itself with setEditor, which sets effFlagsHasEditor.
    editor = new SDEditor(this);
#endif
  } catch (...) {
    // The destructor does not run for a half-built object.
    releaseArrangements();
    throw;
  }
}

SurroundPlugin::~SurroundPlugin() { releaseArrangements(); }

void SurroundPlugin::releaseArrangements() {
  deallocateArrangement(&inputArrangement);
  deallocateArrangement(&outputArrangement);
}

// Switching the effect off and on keeps Gain, the programs and the engine's
// carried state, and asks the host for nothing: not Plugin's resume.
void SurroundPlugin::resume() { resumed.store(true, std::memory_order_relaxed); }

void SurroundPlugin::suspend() { resumed.store(false, std::memory_order_relaxed); }

// Hosts announce the block size while the effect is off; the scratch for
// crossed buffers is sized then, never under a running block. Until a host
// announces one (some never do), blocks take the processor's own order.
void SurroundPlugin::setBlockSize(vst2::int32 size) {
  Plugin::setBlockSize(size);
  if (!resumed.load(std::memory_order_relaxed) && size > 0)
    instance.prepare(static_cast<std::uint32_t>(size));
}

void SurroundPlugin::processReplacing(float** inputs, float** outputs, vst2::int32 sampleFrames) {
  instance.process(inputs, outputs, sampleFrames);
}

void SurroundPlugin::setParameter(vst2::int32 index, float value) {
  Plugin::setParameter(index, value);
#if QORV_WITH_EDITOR
  // The only editor this effect ever has is its SDEditor.
  if (editor != nullptr) static_cast<vst2::AEffGUIEditor*>(editor)->setParameter(index, value);
#endif
}

bool SurroundPlugin::setSpeakerArrangement(vst2::VstSpeakerArrangement* pluginInput,
                                           vst2::VstSpeakerArrangement* pluginOutput) {
  if (pluginOutput == nullptr || pluginInput == nullptr) return false;
  // A host may propose the very records it got from getSpeakerArrangement, so
  // both new records are built before either old one is released.
  bool result = true;
  vst2::VstSpeakerArrangement* input = nullptr;
  // A negative count is as unusable as too many: both fall back to 5.1.
  if (pluginInput->numChannels > kMaxChannels || pluginInput->numChannels < 0) {
    result = false;
    if (allocateArrangement(&input, kMaxChannels)) input->type = vst2::kSpeakerArr51;
  } else if (!matchArrangement(&input, pluginInput)) {
    result = false;  // out of memory: the previous record stays
  }
  const vst2::VstSpeakerArrangement* inputNow = input != nullptr ? input : inputArrangement;
  vst2::VstSpeakerArrangement* output = nullptr;
  if (pluginOutput->numChannels != inputNow->numChannels) {
    result = false;
    matchArrangement(&output, inputNow);
  } else if (!matchArrangement(&output, pluginOutput)) {
    result = false;
  }
  if (input != nullptr) {
    deallocateArrangement(&inputArrangement);
    inputArrangement = input;
  }
  if (output != nullptr) {
    deallocateArrangement(&outputArrangement);
    outputArrangement = output;
  }
  instance.setChannels(inputArrangement->numChannels);
  return result;
}

bool SurroundPlugin::getSpeakerArrangement(vst2::VstSpeakerArrangement** pluginInput,
                                           vst2::VstSpeakerArrangement** pluginOutput) {
  *pluginInput = inputArrangement;
  *pluginOutput = outputArrangement;
  return true;
}

vst2::int32 SurroundPlugin::getVendorVersion() { return instance.description().version.vst2(); }

vst2::int32 SurroundPlugin::getPlugCategory() { return vst2::kPlugSurroundFx; }

}  // namespace qorv::vst2
