// The plug-in library's own module handle on Windows, recorded by its load
// hook. The GUI kit needs it to find the module's bitmap resources and to
// register its window class. No platform types here: the handle is an
// HINSTANCE.
#pragma once

namespace qorv::win {

// Any thread. Null until the load hook has run (in an executable that links
// the kit directly, the executable sets its own handle).
void* moduleHandle() noexcept;
void setModuleHandle(void* handle) noexcept;

}  // namespace qorv::win
