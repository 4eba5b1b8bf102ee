// A small VST 3 host for tests: loads the built bundle's module with dlopen
// (or LoadLibrary), reaches it only through its exported functions and the
// interfaces they hand out, and offers the host objects a real host does
// (context, component handler, streams, parameter changes), each counting
// its references so that a test sees what the plug-in kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Vst3Abi.h"

namespace vst3host {

// The module inside the bundle under test (set by the build).
const std::string& vst3Path();

// Qorv's processor class: "VST", the VST 2 id 'Qorv', "qorv" in hex.
inline constexpr vst3::Uid kQorvCid = vst3::makeUid(0x56535451, 0x6F727671, 0x6F727600, 0);
inline constexpr vst3::ParamID kGainId = 2;
inline constexpr vst3::ParamID kProgramId = 1000;

// The module, loaded and entered once per Module object: ModuleEntry (Linux)
// and GetPluginFactory on construction; the factory released, ModuleExit and
// the library unloaded on destruction.
class Module {
 public:
  Module();
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool loaded() const { return fac != nullptr; }
  const std::string& error() const { return loadError; }
  vst3::IPluginFactory* factory() const { return fac; }
  // The factory as its newest version (queryInterface); the caller releases it.
  vst3::IPluginFactory3* factory3() const;
  void* symbol(const char* name) const;

 private:
  void* handle = nullptr;
  vst3::IPluginFactory* fac = nullptr;
  std::string loadError;
};

// Counts references; the objects live on the test's stack, so a count that
// falls below its start is a plug-in releasing what it never added.
class Counted {
 public:
  vst3::uint32 addRefCounted() { return ++refs; }
  vst3::uint32 releaseCounted() { return --refs; }
  // References held by others than the test itself.
  int held() const { return static_cast<int>(refs.load()) - 1; }

 private:
  std::atomic<vst3::uint32> refs{1};
};

#define QORV_VST3HOST_COUNTED                                \
  vst3::uint32 addRef() override { return addRefCounted(); } \
  vst3::uint32 release() override { return releaseCounted(); }

class HostApplication final : public vst3::IHostApplication, public Counted {
 public:
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  QORV_VST3HOST_COUNTED
  vst3::tresult getName(vst3::String128 name) override;
  vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;
  // Another object the context answers (an IRunLoop, say); null for none.
  const vst3::Uid* extraIid = nullptr;
  vst3::FUnknown* extra = nullptr;
};

// A Linux host's run loop, driven by the test: it keeps what the plug-in
// registers (adding a reference, as hosts may) and fires the timers when
// told.
class RunLoop final : public vst3::IRunLoop, public Counted {
 public:
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  QORV_VST3HOST_COUNTED
  vst3::tresult registerEventHandler(vst3::IEventHandler* handler,
                                     vst3::FileDescriptor fd) override;
  vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
  vst3::tresult registerTimer(vst3::ITimerHandler* handler,
                              vst3::TimerInterval milliseconds) override;
  vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

  void fireTimers();
  std::vector<vst3::ITimerHandler*> timers;
};

struct HandlerCall {
  enum Kind { Begin, Perform, End, Restart } kind;
  vst3::ParamID id;
  double value;  // performEdit's value; restartComponent's flags
  bool onMainThread;
};

// Records every call with the thread it came on (the main thread is the
// one that built the handler).
class ComponentHandler final : public vst3::IComponentHandler, public Counted {
 public:
  ComponentHandler();
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  QORV_VST3HOST_COUNTED
  vst3::tresult beginEdit(vst3::ParamID id) override;
  vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
  vst3::tresult endEdit(vst3::ParamID id) override;
  vst3::tresult restartComponent(vst3::int32 flags) override;

  std::vector<HandlerCall> calls() const;
  void clear();

 private:
  void record(HandlerCall::Kind kind, vst3::ParamID id, double value);
  std::thread::id main;
  mutable std::mutex lock;
  std::vector<HandlerCall> recorded;
};

// A stream over a byte vector that moves at most chunk bytes per call and
// fails (answers kResultFalse) once failAt bytes have moved.
class MemoryStream final : public vst3::IBStream, public Counted {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> bytes = {}, std::size_t chunk = SIZE_MAX,
                        std::size_t failAt = SIZE_MAX);
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  QORV_VST3HOST_COUNTED
  vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
  vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
  vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
  vst3::tresult tell(vst3::int64* pos) override;

  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
  // A read with nothing left answers kResultFalse, as some hosts' streams do.
  bool errorAtEnd = false;

 private:
  std::size_t chunk, failAt, moved = 0;
};

class ParamValueQueue : public vst3::IParamValueQueue, public Counted {
 public:
  explicit ParamValueQueue(vst3::ParamID id) : id(id) {}
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  QORV_VST3HOST_COUNTED
  vst3::ParamID getParameterId() override { return id; }
  vst3::int32 getPointCount() override { return static_cast<vst3::int32>(points.size()); }
  vst3::tresult getPoint(vst3::int32 index, vst3::int32& sampleOffset,
                         vst3::ParamValue& value) override;
  vst3::tresult addPoint(vst3::int32 sampleOffset, vst3::ParamValue value,
                         vst3::int32& index) override;

  vst3::ParamID id;
  std::vector<std::pair<vst3::int32, double>> points;
};

// The queues of one block, in the order added; addParameterData serves the
// plug-in's output changes.
class ParameterChanges : public vst3::IParameterChanges, public Counted {
 public:
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  QORV_VST3HOST_COUNTED
  vst3::int32 getParameterCount() override { return static_cast<vst3::int32>(queues.size()); }
  vst3::IParamValueQueue* getParameterData(vst3::int32 index) override;
  vst3::IParamValueQueue* addParameterData(const vst3::ParamID& id, vst3::int32& index) override;

  // The queue of id, made if new.
  ParamValueQueue& queue(vst3::ParamID id);
  void add(vst3::ParamID id, vst3::int32 offset, double value) {
    queue(id).points.emplace_back(offset, value);
  }
  void clear() { queues.clear(); }

  std::deque<ParamValueQueue> queues;
};

// Channels of samples and the pointer arrays and bus records a ProcessData
// needs.
struct Buffers {
  Buffers(std::size_t frames, std::int32_t channels = 6);
  std::vector<std::vector<float>> samples;
  std::vector<float*> pointers;
  vst3::AudioBusBuffers bus();
};

// One plug-in object as a host holds it: created through the factory as
// IComponent, initialized with the host context (as component and as
// controller, as Ardour does), the handler set, its other interfaces
// queried. The destructor takes it down the way hosts do and releases all.
class Instance {
 public:
  // runLoop: what the host context answers for IRunLoop (Linux hosts may).
  explicit Instance(const Module& module, RunLoop* runLoop = nullptr);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  vst3::IComponent* component = nullptr;
  vst3::IAudioProcessor* processor = nullptr;
  vst3::IEditController* controller = nullptr;
  vst3::IUnitInfo* units = nullptr;
  HostApplication context;
  ComponentHandler handler;

  // setupProcessing (32-bit) and setActive(1) and setProcessing(1); false on
  // a refusal.
  bool activate(double rate = 48000.0, std::int32_t maxBlock = 8192);
  void deactivate();
  // One process call with the given audio (six channels each unless said)
  // and input changes; answers what process answered.
  vst3::tresult process(float* const* inputs, float* const* outputs, std::int32_t frames,
                        ParameterChanges* changes = nullptr, std::int32_t channels = 6);
  std::vector<std::uint8_t> getState();  // asserts success
  vst3::tresult setState(const std::vector<std::uint8_t>& bytes, std::size_t chunk = SIZE_MAX);

 private:
  bool active = false;
};

// UTF-16 to ASCII (other characters as '?'), up to the terminator.
std::string ascii(const vst3::char16* text, std::size_t capacity = 128);
std::vector<vst3::char16> utf16(const std::string& text);

}  // namespace vst3host
