// The plug-in library's own module handle on Windows, recorded by its load
// hook. The GUI kit needs it to find the bitmap resources and to register its
// window class. No platform types here: the handle is an HINSTANCE.
#pragma once

#include <cstdint>
#include <span>

namespace qorv::win {

// Any thread. Null until the load hook has run (in an executable that links
// the kit directly, the executable sets its own handle).
void* moduleHandle() noexcept;
void setModuleHandle(void* handle) noexcept;

// The bytes of the module's RT_BITMAP resource id (a DIB without file
// header), empty when there is none. UI thread or any other.
std::span<const std::uint8_t> bitmapResource(std::int32_t id) noexcept;

}  // namespace qorv::win
