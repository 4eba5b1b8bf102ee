#include "Resources.h"

#if defined(_WIN32)
#include "ModuleHandle.h"
#endif

namespace gui {

namespace {

// Set once while the module loads, read afterwards from any thread.
std::span<const Resource> moduleTable;

}  // namespace

void setModuleResources(std::span<const Resource> table) noexcept { moduleTable = table; }

std::span<const std::uint8_t> findResource(std::int32_t id) noexcept {
  for (const Resource& r : moduleTable)
    if (r.id == id) return r.bytes;
#if defined(_WIN32)
  // qorv.dll carries its bitmaps as RT_BITMAP resources of its own module.
  return qorv::win::bitmapResource(id);
#else
  return {};
#endif
}

}  // namespace gui
