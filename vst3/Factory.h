// The module's one factory: it lists its classes, the single components of
// Qorv and Qorv Lookahead, and makes their objects.
#pragma once

#include "Abi.h"

namespace qorv::vst3 {

// The factory with one more reference for the caller. It lives as long as the
// module; its count only answers hosts that keep it.
::qorv::vst3::IPluginFactory* pluginFactory() noexcept;

}  // namespace qorv::vst3
