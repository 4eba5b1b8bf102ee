// A library built with qorv.dll's own load hook, which tells the test what
// that hook recorded (qorv.dll itself exports nothing but its entry).
#include "ModuleHandle.h"

extern "C" __declspec(dllexport) void* qorvRecordedModuleHandle() {
  return qorv::win::moduleHandle();
}
