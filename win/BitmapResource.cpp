#include <windows.h>

#include "ModuleHandle.h"

namespace qorv::win {

// Resource memory stays mapped as long as the module is loaded: the span
// needs no release.
std::span<const std::uint8_t> bitmapResource(std::int32_t id) noexcept {
  if (id <= 0 || id > 0xffff) return {};
  const auto module = static_cast<HMODULE>(moduleHandle());  // null: the executable
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP));
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return {};
  return {static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found)};
}

}  // namespace qorv::win
