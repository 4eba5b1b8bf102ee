/*
 * Loads the built plug-in module, makes one component with its controller from the factory's first
 * class, and takes both down again. Handler and MemoryStream are the host objects passed to the
 * plug-in: one records edits, the other carries state bytes. A ViewInstance calls into the
 * module's code even while closing, so it must be closed or destroyed before its ViewModule.
 */
#include "ViewHost.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "BankState.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace v3test {

namespace {

// Shared by the host objects that offer one interface besides FUnknown. On success the caller owns
// the added reference; for an unknown id obj is left null.
template <class Interface>
vst3::tresult answerOnly(Interface* self, const vst3::Uid& own, const vst3::TUID iid, void** obj) {
  if (obj == nullptr) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (!vst3::kFUnknownIid.matches(iid) && !own.matches(iid)) return vst3::kNoInterface;
  self->addRef();
  *obj = self;
  return vst3::kResultOk;
}

// Returns null when the interface is refused. Otherwise the pointer carries the reference that
// queryInterface added, and the caller must release it.
template <class Interface>
Interface* query(vst3::FUnknown* object, const vst3::Uid& iid) {
  void* found = nullptr;
  if (object->queryInterface(iid.data(), &found) != vst3::kResultOk) return nullptr;
  return static_cast<Interface*>(found);
}

#if defined(_WIN32)
// Through void*: a FARPROC has a type of its own that no cast may change.
template <class Function>
Function symbol(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
#endif

}  // namespace

vst3::tresult Handler::queryInterface(const vst3::TUID iid, void** obj) {
  return answerOnly(this, vst3::kIComponentHandlerIid, iid, obj);
}

vst3::tresult Handler::beginEdit(vst3::ParamID id) {
  // Begin and end have no value, so 0.0 fills the field. All three kinds go into one list, which
  // keeps their order: a drag with two changes reads "bppe" from kinds().
  edits.push_back({'b', id, 0.0});
  return vst3::kResultOk;
}

vst3::tresult Handler::performEdit(vst3::ParamID id, vst3::ParamValue value) {
  edits.push_back({'p', id, value});
  return vst3::kResultOk;
}

vst3::tresult Handler::endEdit(vst3::ParamID id) {
  edits.push_back({'e', id, 0.0});
  return vst3::kResultOk;
}

vst3::tresult Handler::restartComponent(vst3::int32) {
  ++restarts;
  return vst3::kResultOk;
}

std::string Handler::kinds() const {
  std::string s;
  for (const Edit& e : edits) s += e.kind;
  return s;
}

vst3::tresult MemoryStream::queryInterface(const vst3::TUID iid, void** obj) {
  return answerOnly(this, vst3::kIBStreamIid, iid, obj);
}

vst3::tresult MemoryStream::read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) {
  if (buffer == nullptr || numBytes < 0) return vst3::kInvalidArgument;
  // A read past the end is cut short and still succeeds: with 10 bytes and at = 8, asking for 4
  // copies 2 and reports 2. The subtraction needs at to be no larger than the size, or it would
  // wrap; seek() refuses such positions, but at is public.
  const std::size_t n = std::min(static_cast<std::size_t>(numBytes), bytes.size() - at);
  std::memcpy(buffer, bytes.data() + at, n);
  at += n;
  if (numBytesRead != nullptr) *numBytesRead = static_cast<vst3::int32>(n);
  return vst3::kResultOk;
}

vst3::tresult MemoryStream::write(void* buffer, vst3::int32 numBytes,
                                  vst3::int32* numBytesWritten) {
  if (buffer == nullptr || numBytes < 0) return vst3::kInvalidArgument;
  const auto* from = static_cast<const std::uint8_t*>(buffer);
  // Grows only as far as needed and overwrites what is there: 4 bytes written at 8 in a 10-byte
  // stream make it 12 long. Bytes beyond the written range stay.
  if (bytes.size() < at + static_cast<std::size_t>(numBytes)) bytes.resize(at + numBytes);
  std::copy(from, from + numBytes, bytes.begin() + static_cast<std::ptrdiff_t>(at));
  at += static_cast<std::size_t>(numBytes);
  if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
  return vst3::kResultOk;
}

vst3::tresult MemoryStream::seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) {
  // Modes 0, 1 and 2 count from the start, the current position and the end. With 10 bytes, mode 2
  // and pos -4 lead to 6. Any other mode falls through to the end here and is refused below.
  const vst3::int64 base = mode == 0   ? 0
                           : mode == 1 ? static_cast<vst3::int64>(at)
                                       : static_cast<vst3::int64>(bytes.size());
  const vst3::int64 to = base + pos;
  // The position just past the last byte is allowed, as write() appends there. A refused seek
  // leaves at unchanged.
  if (mode < 0 || mode > 2 || to < 0 || to > static_cast<vst3::int64>(bytes.size()))
    return vst3::kInvalidArgument;
  at = static_cast<std::size_t>(to);
  if (result != nullptr) *result = to;
  return vst3::kResultOk;
}

vst3::tresult MemoryStream::tell(vst3::int64* pos) {
  if (pos == nullptr) return vst3::kInvalidArgument;
  *pos = static_cast<vst3::int64>(at);
  return vst3::kResultOk;
}

// Each early return leaves pluginFactory null, which is how a user of the module learns that
// loading failed. The library handle is kept even then, so the destructor can unload it.
ViewModule::ViewModule() {
  using GetFactory = vst3::IPluginFactory* (*)();
#if defined(_WIN32)
  // The build's path as wine sees it on its drive of the root folder.
  std::string path = std::string("Z:") + QORV_VST3_PATH;
  std::replace(path.begin(), path.end(), '/', '\\');
  HMODULE module = LoadLibraryA(path.c_str());
  library = module;
  if (module == nullptr) return;
  using Init = bool (*)();
  // InitDll may be absent, but if present it must return true. ModuleEntry in the other branch is
  // required.
  if (auto init = symbol<Init>(module, "InitDll"); init && !init()) return;
  auto get = symbol<GetFactory>(module, "GetPluginFactory");
#else
  library = dlopen(QORV_VST3_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;
  using Entry = bool (*)(void*);
  auto entry = reinterpret_cast<Entry>(dlsym(library, "ModuleEntry"));
  if (entry == nullptr || !entry(library)) return;
  auto get = reinterpret_cast<GetFactory>(dlsym(library, "GetPluginFactory"));
#endif
  if (get != nullptr) pluginFactory = get();
}

ViewModule::~ViewModule() {
  // The factory's code lives in the library, so its release comes before the exit hook and the
  // unloading.
  if (pluginFactory != nullptr) pluginFactory->release();
  if (library == nullptr) return;
#if defined(_WIN32)
  using Exit = bool (*)();
  const auto module = static_cast<HMODULE>(library);
  if (auto exit = symbol<Exit>(module, "ExitDll")) exit();
  FreeLibrary(module);
#else
  using Exit = bool (*)();
  if (auto exit = reinterpret_cast<Exit>(dlsym(library, "ModuleExit"))) exit();
  dlclose(library);
#endif
}

// Failure shows only through ok(): every early return leaves controller null, and component too if
// it was not created.
ViewInstance::ViewInstance(ViewModule& module) {
  if (module.factory() == nullptr) return;
  vst3::PClassInfo info{};
  if (module.factory()->getClassInfo(0, &info) != vst3::kResultOk) return;
  void* made = nullptr;
  if (module.factory()->createInstance(info.cid, vst3::kIComponentIid.data(), &made) !=
      vst3::kResultOk)
    return;
  component = static_cast<vst3::IComponent*>(made);
  if (component->initialize(nullptr) != vst3::kResultOk) return;
  // The controller is asked of the component itself, not created from a class of its own, so a
  // plug-in whose component does not answer for IEditController ends up closed here.
  controller = query<vst3::IEditController>(component, vst3::kIEditControllerIid);
  if (controller == nullptr || controller->initialize(nullptr) != vst3::kResultOk ||
      controller->setComponentHandler(&handler) != vst3::kResultOk) {
    close();
    return;
  }
  MemoryStream state;
  if (component->getState(&state) == vst3::kResultOk) {
    // getState leaves the position after the bytes it wrote; without the rewind the controller
    // would read nothing. A component that gives no state does not make the instance fail.
    state.at = 0;
    controller->setComponentState(&state);
  }
}

ViewInstance::~ViewInstance() { close(); }

// Needs a live component. Only the copied snapshot changes, not the plug-in: with current = 3,
// gains[3] is replaced and the other programs keep theirs. On false, out is untouched; on true it
// is rewound, ready to be handed over.
bool ViewInstance::stateWithGain(float gain, MemoryStream& out) {
  MemoryStream now;
  qorv::BankSnapshot snapshot;
  if (component->getState(&now) != vst3::kResultOk ||
      !qorv::decodeBankState(std::span<const std::uint8_t>(now.bytes), snapshot))
    return false;
  snapshot.gains[static_cast<std::size_t>(snapshot.current)] = gain;
  const auto bytes = qorv::encodeBankState(snapshot);
  out.bytes.assign(bytes.begin(), bytes.end());
  out.at = 0;
  return true;
}

// Nulling each pointer makes a second call do nothing, so a test may close early and the
// destructor can still call this. The handler is taken back before terminate, while the controller
// is still in use.
void ViewInstance::close() {
  if (controller != nullptr) {
    controller->setComponentHandler(nullptr);
    controller->terminate();
    controller->release();
    controller = nullptr;
  }
  if (component != nullptr) {
    component->terminate();
    component->release();
    component = nullptr;
  }
}

}  // namespace v3test
