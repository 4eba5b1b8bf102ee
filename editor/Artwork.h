// The editor's bitmaps, by resource id. The table of what the library
// embeds comes from a platform part: on Linux the bytes of editor/art,
// written by EmbedArtwork.cmake; on Windows none (ArtworkWin32.cpp), since
// qorv.dll carries them as resources of its own.
#pragma once

#include <cstdint>
#include <span>

#include "Resources.h"

namespace qorv::editor {

constexpr std::int32_t kBackgroundBitmapId = 128;
constexpr std::int32_t kKnobFaceBitmapId = 129;
constexpr std::int32_t kKnobHandleBitmapId = 130;

// The table to install with gui::setModuleResources.
std::span<const gui::Resource> artwork();

}  // namespace qorv::editor
