// The library's load hook. It runs under the loader lock, so it only records
// the handle: no allocation, no loading of other libraries.
#include <windows.h>

#include "ModuleHandle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
  qorv::win::setModuleHandle(instance);
  return TRUE;
}
