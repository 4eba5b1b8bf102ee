// The load hook records the library's own module handle, the one the GUI kit
// loads bitmaps and registers its window class with, and keeps it through
// the notifications that follow (threads starting and ending).
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

namespace {

using Probe = void* (*)();

struct ProbeLibrary {
  HMODULE module = LoadLibraryA("qorv_module_probe.dll");
  ~ProbeLibrary() {
    if (module != nullptr) FreeLibrary(module);
  }
  void* recorded() const {
    auto probe = reinterpret_cast<Probe>(
        reinterpret_cast<void*>(GetProcAddress(module, "qorvRecordedModuleHandle")));
    return probe != nullptr ? probe() : nullptr;
  }
};

}  // namespace

TEST(ModuleHandle, IsTheLibrarysOwnFromTheFirstNotification) {
  ProbeLibrary library;
  ASSERT_NE(library.module, nullptr);
  EXPECT_EQ(library.recorded(), static_cast<void*>(library.module));
  EXPECT_NE(library.recorded(), static_cast<void*>(GetModuleHandleA(nullptr)));
}

TEST(ModuleHandle, StaysThroughThreadNotifications) {
  ProbeLibrary library;
  ASSERT_NE(library.module, nullptr);
  void* seenOnThread = nullptr;
  std::thread([&] { seenOnThread = library.recorded(); }).join();
  EXPECT_EQ(seenOnThread, static_cast<void*>(library.module));
  EXPECT_EQ(library.recorded(), static_cast<void*>(library.module));
}
