// The library's one exported symbol, clap_entry, and the plug-in factory
// behind it.
#include <atomic>
#include <cstring>

#include "Abi.h"
#include "Plugin.h"

#if defined(_WIN32)
#define QORV_CLAP_EXPORT __declspec(dllexport)
#else
#define QORV_CLAP_EXPORT __attribute__((visibility("default")))
#endif

namespace {

using namespace qorv::clap;

// Hosts may call init and deinit more than once: the first init and the last
// deinit count. Never concurrent with other calls, but kept atomic anyway.
std::atomic<int> initCount{0};

bool entryInit(const char*) {
  initCount.fetch_add(1);
  return true;
}

void entryDeinit() {
  int n = initCount.load();
  while (n > 0 && !initCount.compare_exchange_weak(n, n - 1)) {
  }
}

std::uint32_t pluginCount(const qorv::clap::PluginFactory*) { return 1; }

const qorv::clap::PluginDescriptor* pluginDescriptor(const qorv::clap::PluginFactory*,
                                                     std::uint32_t index) {
  return index == 0 ? &descriptor() : nullptr;
}

const qorv::clap::Plugin* factoryCreate(const qorv::clap::PluginFactory*,
                                        const qorv::clap::Host* host, const char* pluginId) {
  if (initCount.load() == 0 || pluginId == nullptr || std::strcmp(pluginId, descriptor().id) != 0)
    return nullptr;
  return createPlugin(host);
}

constexpr qorv::clap::PluginFactory kFactory{&pluginCount, &pluginDescriptor, &factoryCreate};

const void* entryGetFactory(const char* factoryId) {
  if (initCount.load() == 0 || factoryId == nullptr) return nullptr;
  return std::strcmp(factoryId, qorv::clap::kPluginFactoryId) == 0 ? &kFactory : nullptr;
}

}  // namespace

extern "C" {
QORV_CLAP_EXPORT extern const qorv::clap::PluginEntry clap_entry;
const qorv::clap::PluginEntry clap_entry{qorv::clap::kVersion, &entryInit, &entryDeinit,
                                         &entryGetFactory};
}
