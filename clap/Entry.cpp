// The library's one exported symbol, clap_entry, and the plug-in factory
// behind it: Qorv and Qorv Lookahead.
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

std::uint32_t factoryCount(const qorv::clap::PluginFactory*) { return pluginCount(); }

const qorv::clap::PluginDescriptor* factoryDescriptor(const qorv::clap::PluginFactory*,
                                                      std::uint32_t index) {
  return descriptorAt(index);
}

const qorv::clap::Plugin* factoryCreate(const qorv::clap::PluginFactory*,
                                        const qorv::clap::Host* host, const char* pluginId) {
  if (initCount.load() == 0) return nullptr;
  return createPlugin(host, pluginId);
}

constexpr qorv::clap::PluginFactory kFactory{&factoryCount, &factoryDescriptor, &factoryCreate};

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
