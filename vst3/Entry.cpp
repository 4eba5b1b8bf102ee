// The module's exported functions: the factory on every platform, and the
// load and unload hooks Linux hosts must call. Windows' InitDll/ExitDll are
// optional and would have nothing to do, so the DLL exports the factory only.
#include "Factory.h"

#if defined(_WIN32)
#define QORV_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define QORV_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Nothing to set up or take down: the factory and its class are static, and
// each object holds what it needs. The hooks only say yes.
#if !defined(_WIN32)
QORV_VST3_EXPORT bool ModuleEntry(void*) { return true; }
QORV_VST3_EXPORT bool ModuleExit() { return true; }
#endif

QORV_VST3_EXPORT ::qorv::vst3::IPluginFactory* GetPluginFactory() {
  return qorv::vst3::pluginFactory();
}
