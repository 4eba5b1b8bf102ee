/*
 * Loads a VST 3 module, takes its factory, and plays the host towards the plug-in objects that
 * factory makes. An Instance creates one such object, queries its interfaces and hands it the
 * context and the handler. Tests then activate it, pass it blocks and move state through streams.
 * Host objects answer queryInterface through one shared helper and count references, so a test can
 * compare what was taken with what was given back. Activation must precede processing, and
 * teardown runs in the reverse order of setup.
 */
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "TestHost.h"

namespace vst3host {

namespace v = qorv::vst3;

namespace {

using GetFactoryProc = v::IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();

// queryInterface for a host object that is only the one interface.
v::tresult answer(const v::TUID iid, void** obj, const v::Uid& own, v::FUnknown* self) {
  if (obj == nullptr) return v::kInvalidArgument;
  if (v::kFUnknownIid.matches(iid) || own.matches(iid)) {
    *obj = self;
    // This reference belongs to the caller, and held() shows it until it is released.
    self->addRef();
    return v::kResultOk;
  }
  *obj = nullptr;
  return v::kNoInterface;
}

}  // namespace

// On Windows the bundle sits beside bin/ under the build folder.
const std::string& vst3Path() {
  static const std::string path = testhost::builtFile(QORV_VST3_PATH);
  return path;
}

// Each early return leaves fac null, which is what loaded() tests, with the reason in loadError.
// On platforms other than Windows, ModuleEntry must succeed before the factory is asked for.
Module::Module() : library(vst3Path()) {
  if (!library.loaded()) {
    loadError = library.error();
    return;
  }
  auto get = reinterpret_cast<GetFactoryProc>(symbol("GetPluginFactory"));
#if defined(_WIN32)
  if (get == nullptr) {
    loadError = "no GetPluginFactory";
    return;
  }
#else
  auto entry = reinterpret_cast<ModuleEntryProc>(symbol("ModuleEntry"));
  if (entry == nullptr || get == nullptr || symbol("ModuleExit") == nullptr) {
    loadError = "ModuleEntry, ModuleExit or GetPluginFactory missing";
    return;
  }
  if (!entry(library.native())) {
    loadError = "ModuleEntry refused";
    return;
  }
#endif
  fac = get();
  if (fac == nullptr) loadError = "GetPluginFactory answered null";
}

// The library itself is unloaded after this, as the member goes.
Module::~Module() {
  // The factory's code lives in the library, so it goes before ModuleExit and before the library
  // is unloaded.
  if (fac != nullptr) fac->release();
#if !defined(_WIN32)
  if (!library.loaded()) return;
  if (auto exit = reinterpret_cast<ModuleExitProc>(symbol("ModuleExit")); exit != nullptr) exit();
#endif
}

void* Module::symbol(const char* name) const { return library.symbol(name); }

Module& module() {
  // The constructor reports failure through loadError and does not throw, so the static is built
  // once. After a failed load each call throws the same reason instead of trying again.
  static Module m;
  if (!m.loaded()) throw std::runtime_error(m.error());
  return m;
}

v::IPluginFactory3* Module::factory3() const {
  void* obj = nullptr;
  // Null means either that there is no factory or that the factory does not offer this version.
  if (fac == nullptr || fac->queryInterface(v::kIPluginFactory3Iid.data(), &obj) != v::kResultOk)
    return nullptr;
  return static_cast<v::IPluginFactory3*>(obj);
}

// ---- Host objects -----------------------------------------------------------------

v::tresult HostApplication::queryInterface(const v::TUID iid, void** obj) {
  // Both extraIid and extra must be set for this branch. The reference is added to extra and not
  // to the context, so a run loop's own held() shows what the plug-in kept of it.
  if (obj != nullptr && extraIid != nullptr && extra != nullptr && extraIid->matches(iid)) {
    *obj = extra;
    extra->addRef();
    return v::kResultOk;
  }
  return answer(iid, obj, v::kIHostApplicationIid, this);
}

v::tresult HostApplication::getName(v::String128 name) {
  // utf16 appends the terminator, so 15 units are copied into the 128 available.
  const std::vector<v::char16> text = utf16("Qorv test host");
  std::copy(text.begin(), text.end(), name);
  return v::kResultOk;
}

// Makes no host objects for the plug-in: it clears the pointer and declines.
v::tresult HostApplication::createInstance(v::TUID, v::TUID, void** obj) {
  if (obj != nullptr) *obj = nullptr;
  return v::kResultFalse;
}

v::tresult RunLoop::queryInterface(const v::TUID iid, void** obj) {
  return answer(iid, obj, v::kIRunLoopIid, this);
}

// Declines descriptors and adds no reference; only timers are kept.
v::tresult RunLoop::registerEventHandler(v::IEventHandler*, v::FileDescriptor) {
  return v::kResultFalse;
}

v::tresult RunLoop::unregisterEventHandler(v::IEventHandler*) { return v::kResultFalse; }

// The interval is checked for zero but not stored, as fireTimers calls each handler whatever its
// period.
v::tresult RunLoop::registerTimer(v::ITimerHandler* handler, v::TimerInterval milliseconds) {
  if (handler == nullptr || milliseconds == 0) return v::kInvalidArgument;
  handler->addRef();
  timers.push_back(handler);
  return v::kResultOk;
}

v::tresult RunLoop::unregisterTimer(v::ITimerHandler* handler) {
  // Removes one entry per call. A handler registered twice has two entries and two references, and
  // needs two calls.
  const auto at = std::find(timers.begin(), timers.end(), handler);
  if (at == timers.end()) return v::kInvalidArgument;
  // The entry goes before the release, since the release may destroy the handler and the list must
  // not still name it.
  timers.erase(at);
  handler->release();
  return v::kResultOk;
}

void RunLoop::fireTimers() {
  // Loops over a copy, because onTimer may register or unregister timers and change the list. A
  // timer added during a pass first fires on the next one.
  for (v::ITimerHandler* t : std::vector<v::ITimerHandler*>(timers)) t->onTimer();
}

// The thread that constructs the handler becomes the reference for onMainThread. The reserve lets
// the first 256 calls be recorded without growing the vector.
ComponentHandler::ComponentHandler() : main(std::this_thread::get_id()) { recorded.reserve(256); }

v::tresult ComponentHandler::queryInterface(const v::TUID iid, void** obj) {
  return answer(iid, obj, v::kIComponentHandlerIid, this);
}

void ComponentHandler::record(HandlerCall::Kind kind, v::ParamID id, double value) {
  // Calls may come from several threads, so recording, copying and clearing all take this lock.
  std::lock_guard<std::mutex> hold(lock);
  recorded.push_back({kind, id, value, std::this_thread::get_id() == main});
}

v::tresult ComponentHandler::beginEdit(v::ParamID id) {
  record(HandlerCall::Begin, id, 0.0);
  return v::kResultOk;
}

v::tresult ComponentHandler::performEdit(v::ParamID id, v::ParamValue value) {
  record(HandlerCall::Perform, id, value);
  return v::kResultOk;
}

v::tresult ComponentHandler::endEdit(v::ParamID id) {
  record(HandlerCall::End, id, 0.0);
  return v::kResultOk;
}

v::tresult ComponentHandler::restartComponent(v::int32 flags) {
  // No single parameter is concerned, so the id is kNoParamId. A double holds any 32-bit flags
  // value exactly.
  record(HandlerCall::Restart, v::kNoParamId, static_cast<double>(flags));
  return v::kResultOk;
}

std::vector<HandlerCall> ComponentHandler::calls() const {
  // Returns a copy, so a test can walk it while further calls are recorded.
  std::lock_guard<std::mutex> hold(lock);
  return recorded;
}

void ComponentHandler::clear() {
  std::lock_guard<std::mutex> hold(lock);
  recorded.clear();
}

MemoryStream::MemoryStream(std::vector<std::uint8_t> bytes, std::size_t chunk, std::size_t failAt)
    : bytes(std::move(bytes)), chunk(chunk), failAt(failAt) {}

v::tresult MemoryStream::queryInterface(const v::TUID iid, void** obj) {
  return answer(iid, obj, v::kIBStreamIid, this);
}

v::tresult MemoryStream::read(void* buffer, v::int32 numBytes, v::int32* numBytesRead) {
  if (numBytesRead != nullptr) *numBytesRead = 0;
  // moved counts bytes read and written together, and seek does not reset it. With chunk 5 and
  // failAt 7, calls for 10 bytes move 5, then 2, and the third fails.
  if (buffer == nullptr || numBytes < 0 || moved >= failAt) return v::kResultFalse;
  if (errorAtEnd && position >= bytes.size()) return v::kResultFalse;
  // The inner min keeps the subtraction from wrapping when a seek has put position past the end.
  // Such a read moves 0 bytes and still answers kResultOk, unless errorAtEnd is set.
  const std::size_t n = std::min({static_cast<std::size_t>(numBytes), chunk,
                                  bytes.size() - std::min(position, bytes.size()), failAt - moved});
  if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
  position += n;
  moved += n;
  if (numBytesRead != nullptr) *numBytesRead = static_cast<v::int32>(n);
  return v::kResultOk;
}

v::tresult MemoryStream::write(void* buffer, v::int32 numBytes, v::int32* numBytesWritten) {
  if (numBytesWritten != nullptr) *numBytesWritten = 0;
  if (buffer == nullptr || numBytes < 0 || moved >= failAt) return v::kResultFalse;
  const std::size_t n = std::min({static_cast<std::size_t>(numBytes), chunk, failAt - moved});
  const auto* from = static_cast<const std::uint8_t*>(buffer);
  // Writing beyond the end fills the gap with zeros: 3 bytes at position 10 of a 4-byte stream
  // make it 13 long.
  if (bytes.size() < position + n) bytes.resize(position + n);
  std::copy(from, from + n, bytes.begin() + static_cast<std::ptrdiff_t>(position));
  position += n;
  moved += n;
  if (numBytesWritten != nullptr) *numBytesWritten = static_cast<v::int32>(n);
  return v::kResultOk;
}

v::tresult MemoryStream::seek(v::int64 pos, v::int32 mode, v::int64* result) {
  // An unknown mode yields -1, which the next check rejects.
  const v::int64 base = mode == v::kIBSeekSet   ? 0
                        : mode == v::kIBSeekCur ? static_cast<v::int64>(position)
                        : mode == v::kIBSeekEnd ? static_cast<v::int64>(bytes.size())
                                                : -1;
  // Only a negative target is refused; one past the end is accepted. From the end of 10 bytes, pos
  // -4 lands on 6.
  if (base < 0 || base + pos < 0) return v::kInvalidArgument;
  position = static_cast<std::size_t>(base + pos);
  if (result != nullptr) *result = static_cast<v::int64>(position);
  return v::kResultOk;
}

v::tresult MemoryStream::tell(v::int64* pos) {
  if (pos == nullptr) return v::kInvalidArgument;
  *pos = static_cast<v::int64>(position);
  return v::kResultOk;
}

v::tresult ParamValueQueue::queryInterface(const v::TUID iid, void** obj) {
  return answer(iid, obj, v::kIParamValueQueueIid, this);
}

v::tresult ParamValueQueue::getPoint(v::int32 index, v::int32& sampleOffset, v::ParamValue& value) {
  if (index < 0 || static_cast<std::size_t>(index) >= points.size()) return v::kInvalidArgument;
  sampleOffset = points[static_cast<std::size_t>(index)].first;
  value = points[static_cast<std::size_t>(index)].second;
  return v::kResultOk;
}

v::tresult ParamValueQueue::addPoint(v::int32 sampleOffset, v::ParamValue value, v::int32& index) {
  // Points stay in the order added and are not sorted by offset, so the new one is always last.
  points.emplace_back(sampleOffset, value);
  index = getPointCount() - 1;
  return v::kResultOk;
}

v::tresult ParameterChanges::queryInterface(const v::TUID iid, void** obj) {
  return answer(iid, obj, v::kIParameterChangesIid, this);
}

// The pointer is lent without adding a reference; the queue stays owned by this object.
v::IParamValueQueue* ParameterChanges::getParameterData(v::int32 index) {
  if (index < 0 || static_cast<std::size_t>(index) >= queues.size()) return nullptr;
  return &queues[static_cast<std::size_t>(index)];
}

v::IParamValueQueue* ParameterChanges::addParameterData(const v::ParamID& id, v::int32& index) {
  // An id has one queue. With queues for 2 and 1000, asking for 1000 answers index 1, and asking
  // for 0 adds index 2.
  for (std::size_t k = 0; k < queues.size(); ++k)
    if (queues[k].id == id) {
      index = static_cast<v::int32>(k);
      return &queues[k];
    }
  // Growing a deque at its end leaves existing elements in place, so queue pointers handed out
  // earlier stay valid until clear().
  queues.emplace_back(id);
  index = getParameterCount() - 1;
  return &queues.back();
}

ParamValueQueue& ParameterChanges::queue(v::ParamID id) {
  for (ParamValueQueue& q : queues)
    if (q.id == id) return q;
  return queues.emplace_back(id);
}

Buffers::Buffers(std::size_t frames, std::int32_t channels)
    : samples(static_cast<std::size_t>(channels), std::vector<float>(frames)) {
  // Samples start at zero. Resizing a channel later would leave its pointer stale.
  for (auto& s : samples) pointers.push_back(s.data());
}

v::AudioBusBuffers Buffers::bus() {
  v::AudioBusBuffers b{};
  b.numChannels = static_cast<v::int32>(pointers.size());
  // The record borrows the pointer array, so this Buffers must outlive its use.
  b.channelBuffers32 = pointers.data();
  return b;
}

// ---- Instance ---------------------------------------------------------------------

Instance::Instance(const Module& module, RunLoop* runLoop, const v::Uid& cid) {
  if (!module.loaded()) throw std::runtime_error("module not loaded: " + module.error());
  // The run loop goes into the context before initialize, where the plug-in may first ask for it.
  if (runLoop != nullptr) {
    context.extraIid = &v::kIRunLoopIid;
    context.extra = runLoop;
  }
  void* obj = nullptr;
  if (module.factory()->createInstance(cid.data(), v::kIComponentIid.data(), &obj) !=
          v::kResultOk ||
      obj == nullptr)
    throw std::runtime_error("createInstance(IComponent) failed");
  component = static_cast<v::IComponent*>(obj);
  if (component->initialize(&context) != v::kResultOk)
    throw std::runtime_error("initialize failed");
  // Each successful query adds a reference, which the destructor releases along with the one from
  // createInstance.
  auto query = [this](const v::Uid& iid) {
    void* p = nullptr;
    return component->queryInterface(iid.data(), &p) == v::kResultOk ? p : nullptr;
  };
  processor = static_cast<v::IAudioProcessor*>(query(v::kIAudioProcessorIid));
  controller = static_cast<v::IEditController*>(query(v::kIEditControllerIid));
  units = static_cast<v::IUnitInfo*>(query(v::kIUnitInfoIid));
  if (processor == nullptr || controller == nullptr || units == nullptr)
    throw std::runtime_error("an interface is missing");
  // The same object as controller: initialized a second time, as Ardour does.
  if (controller->initialize(&context) != v::kResultOk)
    throw std::runtime_error("the controller's initialize failed");
  controller->setComponentHandler(&handler);
}

Instance::~Instance() {
  if (component == nullptr) return;
  if (active) deactivate();
  // The handler is withdrawn first, then two terminate calls match the two initialize calls. The
  // context and handler members outlive this body, so the plug-in can still release them here.
  controller->setComponentHandler(nullptr);
  controller->terminate();
  component->terminate();
  units->release();
  controller->release();
  processor->release();
  component->release();
}

bool Instance::activate(double rate, std::int32_t maxBlock) {
  v::ProcessSetup setup{v::kRealtime, v::kSample32, maxBlock, rate};
  if (processor->setupProcessing(&setup) != v::kResultOk) return false;
  if (component->setActive(1) != v::kResultOk) return false;
  // Set before setProcessing, so that if that call refuses, the destructor still undoes setActive.
  active = true;
  return processor->setProcessing(1) == v::kResultOk;
}

void Instance::deactivate() {
  processor->setProcessing(0);
  component->setActive(0);
  active = false;
}

v::tresult Instance::process(float* const* inputs, float* const* outputs, std::int32_t frames,
                             ParameterChanges* changes, std::int32_t channels) {
  v::AudioBusBuffers in{};
  in.numChannels = channels;
  in.channelBuffers32 = const_cast<float**>(inputs);
  v::AudioBusBuffers out{};
  out.numChannels = channels;
  out.channelBuffers32 = const_cast<float**>(outputs);
  v::ProcessData data{};
  data.processMode = v::kRealtime;
  data.symbolicSampleSize = v::kSample32;
  data.numSamples = frames;
  // A null array means no bus at all, not a bus with null channels. The sample size matches the
  // one activate sets up.
  data.numInputs = inputs != nullptr ? 1 : 0;
  data.numOutputs = outputs != nullptr ? 1 : 0;
  data.inputs = inputs != nullptr ? &in : nullptr;
  data.outputs = outputs != nullptr ? &out : nullptr;
  data.inputParameterChanges = changes;
  return processor->process(&data);
}

std::vector<std::uint8_t> Instance::getState() {
  // Five bytes per call make the plug-in continue after partial writes: a 12-byte write needs
  // calls moving 5, 5 and 2.
  MemoryStream stream({}, 5);
  EXPECT_EQ(component->getState(&stream), v::kResultOk);
  // No reference to the stream may remain, as it is destroyed on return.
  EXPECT_EQ(stream.held(), 0);
  return stream.bytes;
}

v::tresult Instance::setState(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
  MemoryStream stream(bytes, chunk);
  // The result is returned unchecked, so tests can also pass state they expect to be refused.
  const v::tresult r = component->setState(&stream);
  EXPECT_EQ(stream.held(), 0);
  return r;
}

std::string ascii(const v::char16* text, std::size_t capacity) {
  std::string s;
  // Stops at the terminator or at capacity, so unterminated text is not read past its array. A
  // surrogate pair becomes two question marks.
  for (std::size_t i = 0; i < capacity && text[i] != 0; ++i)
    s += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return s;
}

std::vector<v::char16> utf16(const std::string& text) {
  std::vector<v::char16> s;
  // The unsigned cast prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9 where char is
  // signed. Bytes are widened one by one, with no UTF-8 decoding.
  for (char c : text) s.push_back(static_cast<v::char16>(static_cast<unsigned char>(c)));
  s.push_back(0);
  return s;
}

}  // namespace vst3host
