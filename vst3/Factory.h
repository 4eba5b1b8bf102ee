// The module's one factory: it lists the one class, Qorv's single component,
// and makes its objects.
#pragma once

#include "Abi.h"

namespace qorv::vst3 {

// The factory with one more reference for the caller. It lives as long as the
// module; its count only answers hosts that keep it.
::qorv::vst3::IPluginFactory* pluginFactory() noexcept;

}  // namespace qorv::vst3
