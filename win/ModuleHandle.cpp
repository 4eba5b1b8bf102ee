#include "ModuleHandle.h"

#include <atomic>

namespace qorv::win {

namespace {
// Written by the loader's notifications, read on the host's UI thread: a
// single pointer-sized store, so relaxed order suffices.
std::atomic<void*> handle{nullptr};
}  // namespace

void* moduleHandle() noexcept { return handle.load(std::memory_order_relaxed); }

void setModuleHandle(void* newHandle) noexcept {
  handle.store(newHandle, std::memory_order_relaxed);
}

}  // namespace qorv::win
