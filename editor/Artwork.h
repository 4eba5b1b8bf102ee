// The editor's bitmaps as embedded in the plug-in, by resource id.
#pragma once

#include <cstdint>
#include <span>

#include "Resources.h"

namespace qorv {

constexpr std::int32_t kBackgroundBitmapId = 128;
constexpr std::int32_t kKnobFaceBitmapId = 129;
constexpr std::int32_t kKnobHandleBitmapId = 130;

std::span<const gui::Resource> artwork();

}  // namespace qorv
