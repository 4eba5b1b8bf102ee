#pragma once

#include "AudioEffect.h"

// Defined by the plug-in: builds its one effect instance, or answers null
// when that cannot be done.
vst::AudioEffect* createEffectInstance(vst::audioMasterCallback audioMaster);
