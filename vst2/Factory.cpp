#include <new>

#include "Entry.h"
#include "SurroundPlugin.h"

// Memory exhaustion anywhere in the construction unwinds what was built and
// answers null; a partly built instance never reaches the host.
vst::AudioEffect* createEffectInstance(vst::audioMasterCallback audioMaster) {
  try {
    return new qorv::SurroundPlugin(audioMaster);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
