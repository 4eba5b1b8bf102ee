// A small host for tests: loads the built plug-in with dlopen, records every
// call the plug-in makes to it, and reaches the plug-in only through AEffect.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "vst2/Abi.h"

namespace testhost {

struct HostCall {
  qorv::vst2::int32 opcode;
  qorv::vst2::int32 index;
  qorv::vst2::intptr value;
  float opt;
};

// The speaker arrangement records an effect publishes.
struct Published {
  qorv::vst2::VstSpeakerArrangement* input = nullptr;
  qorv::vst2::VstSpeakerArrangement* output = nullptr;
};

class Library {
 public:
  explicit Library(const std::string& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void* symbol(const char* name) const;
  bool loaded() const { return handle != nullptr; }
  const std::string& error() const { return loadError; }
  // dlopen's handle or the HMODULE.
  void* native() const { return handle; }

 private:
  void* handle = nullptr;
  std::string loadError;
};

// A file the build made, by the path the build gives. Under wine the build's
// own paths are not Windows paths, so there the path is relative to the test
// executable's folder.
std::string builtFile(const std::string& path);
// The path of the plug-in under test (set by the build).
const std::string& pluginPath();
Library& sharedLibrary();

#if !defined(_WIN32)  // a DLL's exports: objdump (tests/windows)
// The names a shared library exports, as nm -D lists them, sorted: what a
// host's loader could bind to.
std::vector<std::string> exportedNames(const std::string& path);
#endif

class Host {
 public:
  // What the host answers to audioMasterVersion; 0 makes the plug-in refuse.
  explicit Host(qorv::vst2::intptr version = 2400, const char* entry = "VSTPluginMain");
  ~Host();  // sends effClose if the effect still exists
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  qorv::vst2::AEffect* effect() const { return fx; }
  qorv::vst2::intptr dispatch(qorv::vst2::int32 opcode, qorv::vst2::int32 index = 0,
                              qorv::vst2::intptr value = 0, void* ptr = nullptr, float opt = 0.0f);
  qorv::vst2::intptr close();  // effClose; answers what the plug-in answered (0 if already closed)

  std::string text(qorv::vst2::int32 opcode, qorv::vst2::int32 index = 0, std::size_t size = 256);
  // effGetSpeakerArrangement into p; answers what the effect answered.
  qorv::vst2::intptr arrangements(Published& p);
  float getParameter(qorv::vst2::int32 index);
  void setParameter(qorv::vst2::int32 index, float value);
  void process(float** inputs, float** outputs, qorv::vst2::int32 frames);

  std::vector<HostCall> calls() const;
  void clearCalls();
  std::size_t callCount(qorv::vst2::int32 opcode) const;

  qorv::vst2::intptr version;
  // Runs right before the entry procedure is called (tests that count the
  // plug-in's own allocations start counting there).
  static inline void (*beforeEntry)() = nullptr;

 private:
  static qorv::vst2::intptr callback(qorv::vst2::AEffect* effect, qorv::vst2::int32 opcode,
                                     qorv::vst2::int32 index, qorv::vst2::intptr value, void* ptr,
                                     float opt);

  qorv::vst2::AEffect* fx = nullptr;
  mutable std::mutex callsLock;
  std::vector<HostCall> recorded;
};

}  // namespace testhost
