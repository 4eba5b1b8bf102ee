// The library's entry procedure, exported as VSTPluginMain and, for older
// hosts, as main. Nothing else leaves the library (see exports.map; on
// Windows the export list win/qorv.def names both, main as an alias).
#include "Entry.h"

#if defined(_WIN32)
#define QORV_EXPORT extern "C"
#else
#define QORV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QORV_EXPORT qorv::vst2::AEffect* VSTPluginMain(qorv::vst2::audioMasterCallback audioMaster) {
  if (audioMaster == nullptr) return nullptr;
  if (audioMaster(nullptr, qorv::vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
    return nullptr;
  qorv::vst2::AudioEffect* effect = qorv::vst2::createEffectInstance(audioMaster);
  return effect != nullptr ? effect->getAeffect() : nullptr;
}

#if !defined(_WIN32)
// A C++ function cannot be called main and return a pointer; the assembler
// name gives the same procedure its second exported name.
QORV_EXPORT qorv::vst2::AEffect* vstMainAlias(qorv::vst2::audioMasterCallback audioMaster) __asm__(
    "main");
qorv::vst2::AEffect* vstMainAlias(qorv::vst2::audioMasterCallback audioMaster) {
  return VSTPluginMain(audioMaster);
}
#endif
