// The bitmap resources of the module that uses the kit, looked up by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qorv::gui {

// A device-independent bitmap without file header: 40-byte info header, then
// the rows.
struct Resource {
  std::int32_t id;
  std::span<const std::uint8_t> bytes;
};

// The module's load hook installs its table once, before any bitmap is made;
// the table must outlive every bitmap.
void setModuleResources(std::span<const Resource> table) noexcept;

// The installed table's entry, else the module's own resource of that id
// (the platform's: RT_BITMAP on Windows); empty when there is none.
std::span<const std::uint8_t> findResource(std::int32_t id) noexcept;

}  // namespace qorv::gui
