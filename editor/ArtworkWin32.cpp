// The artwork's Windows part: the bitmaps are qorv.dll's own RT_BITMAP
// resources (win/qorv.rc), which the kit's platform layer finds by id: no
// table to install.
#include "Artwork.h"

namespace qorv::editor {

std::span<const gui::Resource> artwork() { return {}; }

}  // namespace qorv::editor
