#include "Resources.h"

#include "platform/Platform.h"

namespace qorv::gui {

namespace {

// Set once while the module loads, read afterwards from any thread.
std::span<const Resource> moduleTable;

}  // namespace

void setModuleResources(std::span<const Resource> table) noexcept { moduleTable = table; }

std::span<const std::uint8_t> findResource(std::int32_t id) noexcept {
  for (const Resource& r : moduleTable)
    if (r.id == id) return r.bytes;
  return platform::moduleResource(id);
}

}  // namespace qorv::gui
