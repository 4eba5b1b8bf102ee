// On Windows the editor's bitmaps are qorv.dll's own RT_BITMAP resources
// (qorv.rc), which the kit finds through the module handle: nothing is
// embedded besides them.
#include "Artwork.h"

namespace qorv {

std::span<const gui::Resource> artwork() { return {}; }

}  // namespace qorv
