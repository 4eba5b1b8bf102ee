#pragma once

#include "AudioEffect.h"

namespace qorv::vst2 {

// Defined by the plug-in: builds its one effect instance, or answers null
// when that cannot be done.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);

}  // namespace qorv::vst2
