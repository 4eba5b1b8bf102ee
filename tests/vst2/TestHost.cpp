/*
 * Loads the plug-in library once per process and drives effects through the function pointers of
 * their AEffect record. Creating a Host looks up the entry procedure, calls it with the static
 * callback and then stores the Host in the record's user field, so that later callbacks find their
 * way back to it. Until then the callback relies on a thread-local pointer set around the entry
 * call. Calls from the plug-in are recorded under a mutex, since they may arrive on another thread
 * than the one reading them. After close() the effect pointer is null, and the calls that go
 * through it must no longer be used.
 */
#include "TestHost.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace testhost {

namespace {

// The plug-in's first call (audioMasterVersion) comes before there is an
// effect record to find the host by, so the host being created is kept here.
thread_local Host* hostUnderConstruction = nullptr;

using EntryProc = qorv::vst2::AEffect* (*)(qorv::vst2::audioMasterCallback);

}  // namespace

#if defined(_WIN32)
Library::Library(const std::string& path) {
  handle = LoadLibraryA(path.c_str());
  if (handle == nullptr) loadError = "LoadLibrary error " + std::to_string(GetLastError());
}

Library::~Library() {
  if (handle != nullptr) FreeLibrary(static_cast<HMODULE>(handle));
}

void* Library::symbol(const char* name) const {
  return handle ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name))
                : nullptr;
}

std::string builtFile(const std::string& path) {
  char exe[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string dir(exe, n);
  // Keeps the folder with its trailing separator. If there is no separator, npos + 1 wraps to 0,
  // everything is erased and the path is returned as given.
  dir.erase(dir.find_last_of("\\/") + 1);
  return dir + path;
}
#else
Library::Library(const std::string& path) {
  // RTLD_NOW resolves every undefined function at load time, so a missing one shows up here as a
  // load error and not in the middle of a test.
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) loadError = dlerror();
}

Library::~Library() {
  if (handle != nullptr) dlclose(handle);
}

void* Library::symbol(const char* name) const { return handle ? dlsym(handle, name) : nullptr; }

std::string builtFile(const std::string& path) { return path; }
#endif

// On Windows, qorv.dll sits beside the test executable.
const std::string& pluginPath() {
  static const std::string path = builtFile(QORV_PLUGIN_PATH);
  return path;
}

#if !defined(_WIN32)
std::vector<std::string> exportedNames(const std::string& path) {
  std::string quoted = "'";
  // Inside single quotes the shell treats everything literally except the quote itself, so each
  // quote closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string command = "nm -D --defined-only " + quoted;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> names;
  // If nm cannot be started the list is empty, which a caller cannot tell from a library without
  // exports.
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    char type = 0;
    char name[400] = {};
    // A line reads address, type letter, name. The skipped address is not counted, so 2 means that
    // both the letter and the name were found.
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}
#endif

Library& sharedLibrary() {
  // A failed load is kept as well: the constructor does not throw, so each later call throws the
  // same error without trying again.
  static Library library(pluginPath());
  if (!library.loaded()) throw std::runtime_error("cannot load plug-in: " + library.error());
  return library;
}

Host::Host(qorv::vst2::intptr version, const char* entry) : version(version) {
  recorded.reserve(4096);  // recording must not allocate while allocations are counted
  auto proc = reinterpret_cast<EntryProc>(sharedLibrary().symbol(entry));
  if (proc == nullptr) throw std::runtime_error(std::string("no entry ") + entry);
  // Must be set before the entry call, during which the plug-in already asks for the host's
  // version, and cleared afterwards so that a stray callback without a user pointer finds no host.
  hostUnderConstruction = this;
  if (beforeEntry != nullptr) beforeEntry();
  fx = proc(&Host::callback);
  hostUnderConstruction = nullptr;
  // A refused creation leaves fx null. Otherwise the effect now holds this object's address, so
  // the Host must stay where it is.
  if (fx != nullptr) fx->user = this;
}

Host::~Host() { close(); }

qorv::vst2::intptr Host::close() {
  if (fx == nullptr) return 0;
  const qorv::vst2::intptr answer = fx->dispatcher(fx, qorv::vst2::effClose, 0, 0, nullptr, 0.0f);
  // Makes a second close, such as the destructor's after an explicit one, return 0 instead of
  // sending effClose again.
  fx = nullptr;
  return answer;
}

qorv::vst2::intptr Host::dispatch(qorv::vst2::int32 opcode, qorv::vst2::int32 index,
                                  qorv::vst2::intptr value, void* ptr, float opt) {
  return fx->dispatcher(fx, opcode, index, value, ptr, opt);
}

std::string Host::text(qorv::vst2::int32 opcode, qorv::vst2::int32 index, std::size_t size) {
  std::vector<char> buffer(size, 0);
  dispatch(opcode, index, 0, buffer.data());
  // The buffer starts zeroed, so an opcode that writes nothing yields an empty string, and strnlen
  // stops at the buffer's end if no zero was written.
  return std::string(buffer.data(), strnlen(buffer.data(), size));
}

qorv::vst2::intptr Host::arrangements(Published& p) {
  return dispatch(qorv::vst2::effGetSpeakerArrangement, 0,
                  reinterpret_cast<qorv::vst2::intptr>(&p.input), &p.output);
}

float Host::getParameter(qorv::vst2::int32 index) { return fx->getParameter(fx, index); }

void Host::setParameter(qorv::vst2::int32 index, float value) {
  fx->setParameter(fx, index, value);
}

void Host::process(float** inputs, float** outputs, qorv::vst2::int32 frames) {
  fx->processReplacing(fx, inputs, outputs, frames);
}

std::vector<HostCall> Host::calls() const {
  std::lock_guard<std::mutex> guard(callsLock);
  // Returns a copy made under the lock, so the caller can walk it while the plug-in keeps calling.
  return recorded;
}

void Host::clearCalls() {
  std::lock_guard<std::mutex> guard(callsLock);
  // Clearing keeps the reserved capacity, so recording still does not allocate for the next 4096
  // calls.
  recorded.clear();
}

std::size_t Host::callCount(qorv::vst2::int32 opcode) const {
  std::lock_guard<std::mutex> guard(callsLock);
  std::size_t count = 0;
  for (const HostCall& call : recorded) count += call.opcode == opcode ? 1 : 0;
  return count;
}

qorv::vst2::intptr Host::callback(qorv::vst2::AEffect* effect, qorv::vst2::int32 opcode,
                                  qorv::vst2::int32 index, qorv::vst2::intptr value, void*,
                                  float opt) {
  // The user field is empty until the constructor fills it, so calls made during the entry
  // procedure fall back to the thread-local pointer.
  Host* host = effect != nullptr && effect->user != nullptr ? static_cast<Host*>(effect->user)
                                                            : hostUnderConstruction;
  if (host == nullptr) return 0;
  {
    std::lock_guard<std::mutex> guard(host->callsLock);
    host->recorded.push_back({opcode, index, value, opt});
  }
  if (opcode == qorv::vst2::audioMasterVersion) return host->version;
  return 0;
}

}  // namespace testhost
