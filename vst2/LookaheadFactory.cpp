// qorv-lookahead.so's effect: the same classes as Qorv's over Qorv
// Lookahead's description.
#include <new>

#include "Entry.h"
#include "SurroundPlugin.h"

namespace qorv::vst2 {

// Memory exhaustion anywhere in the construction unwinds what was built and
// answers null; a partly built instance never reaches the host.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
  try {
    return new SurroundPlugin(audioMaster, lookaheadDescription());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace qorv::vst2
