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

#include "TestHost.h"
#include "vst3/Abi.h"

namespace vst3host {

// The module inside the bundle under test (set by the build).
const std::string& vst3Path();

// Qorv's processor class: "VST", the VST 2 id 'Qorv', "qorv" in hex.
inline constexpr qorv::vst3::Uid kQorvCid =
    qorv::vst3::makeUid(0x56535451, 0x6F727671, 0x6F727600, 0);
inline constexpr qorv::vst3::ParamID kGainId = 2;
inline constexpr qorv::vst3::ParamID kProgramId = 1000;

// Qorv Lookahead's class: "VST", 'QorL', "qorv look" in hex; its Gain and
// Ceiling keep their VST 2.4 indices. Program is kProgramId as for Qorv.
inline constexpr qorv::vst3::Uid kLookaheadCid =
    qorv::vst3::makeUid(0x56535451, 0x6F724C71, 0x6F727620, 0x6C6F6F6B);
inline constexpr qorv::vst3::ParamID kLookaheadGainId = 0;
inline constexpr qorv::vst3::ParamID kCeilingId = 1;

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
  qorv::vst3::IPluginFactory* factory() const { return fac; }
  // The factory as its newest version (queryInterface); the caller releases it.
  qorv::vst3::IPluginFactory3* factory3() const;
  void* symbol(const char* name) const;

 private:
  testhost::Library library;
  qorv::vst3::IPluginFactory* fac = nullptr;
  std::string loadError;
};

// The module, loaded once for the whole test program; if it failed to load,
// the test that asks for it fails with the reason.
Module& module();

// Counts references; the objects live on the test's stack, so a count that
// falls below its start is a plug-in releasing what it never added.
class Counted {
 public:
  qorv::vst3::uint32 addRefCounted() { return ++refs; }
  qorv::vst3::uint32 releaseCounted() { return --refs; }
  // References held by others than the test itself.
  int held() const { return static_cast<int>(refs.load()) - 1; }

 private:
  std::atomic<qorv::vst3::uint32> refs{1};
};

#define QORV_VST3HOST_COUNTED                                      \
  qorv::vst3::uint32 addRef() override { return addRefCounted(); } \
  qorv::vst3::uint32 release() override { return releaseCounted(); }

class HostApplication final : public qorv::vst3::IHostApplication, public Counted {
 public:
  qorv::vst3::tresult queryInterface(const qorv::vst3::TUID iid, void** obj) override;
  QORV_VST3HOST_COUNTED
  qorv::vst3::tresult getName(qorv::vst3::String128 name) override;
  qorv::vst3::tresult createInstance(qorv::vst3::TUID cid, qorv::vst3::TUID iid,
                                     void** obj) override;
  // Another object the context answers (an IRunLoop, say); null for none.
  const qorv::vst3::Uid* extraIid = nullptr;
  qorv::vst3::FUnknown* extra = nullptr;
};

// A Linux host's run loop, driven by the test: it keeps what the plug-in
// registers (adding a reference, as hosts may) and fires the timers when
// told.
class RunLoop final : public qorv::vst3::IRunLoop, public Counted {
 public:
  qorv::vst3::tresult queryInterface(const qorv::vst3::TUID iid, void** obj) override;
  QORV_VST3HOST_COUNTED
  qorv::vst3::tresult registerEventHandler(qorv::vst3::IEventHandler* handler,
                                           qorv::vst3::FileDescriptor fd) override;
  qorv::vst3::tresult unregisterEventHandler(qorv::vst3::IEventHandler* handler) override;
  qorv::vst3::tresult registerTimer(qorv::vst3::ITimerHandler* handler,
                                    qorv::vst3::TimerInterval milliseconds) override;
  qorv::vst3::tresult unregisterTimer(qorv::vst3::ITimerHandler* handler) override;

  void fireTimers();
  std::vector<qorv::vst3::ITimerHandler*> timers;
};

struct HandlerCall {
  enum Kind { Begin, Perform, End, Restart } kind;
  qorv::vst3::ParamID id;
  double value;  // performEdit's value; restartComponent's flags
  bool onMainThread;
};

// Records every call with the thread it came on (the main thread is the
// one that built the handler).
class ComponentHandler final : public qorv::vst3::IComponentHandler, public Counted {
 public:
  ComponentHandler();
  qorv::vst3::tresult queryInterface(const qorv::vst3::TUID iid, void** obj) override;
  QORV_VST3HOST_COUNTED
  qorv::vst3::tresult beginEdit(qorv::vst3::ParamID id) override;
  qorv::vst3::tresult performEdit(qorv::vst3::ParamID id,
                                  qorv::vst3::ParamValue valueNormalized) override;
  qorv::vst3::tresult endEdit(qorv::vst3::ParamID id) override;
  qorv::vst3::tresult restartComponent(qorv::vst3::int32 flags) override;

  std::vector<HandlerCall> calls() const;
  void clear();

 private:
  void record(HandlerCall::Kind kind, qorv::vst3::ParamID id, double value);
  std::thread::id main;
  mutable std::mutex lock;
  std::vector<HandlerCall> recorded;
};

// A stream over a byte vector that moves at most chunk bytes per call and
// fails (answers kResultFalse) once failAt bytes have moved.
class MemoryStream final : public qorv::vst3::IBStream, public Counted {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> bytes = {}, std::size_t chunk = SIZE_MAX,
                        std::size_t failAt = SIZE_MAX);
  qorv::vst3::tresult queryInterface(const qorv::vst3::TUID iid, void** obj) override;
  QORV_VST3HOST_COUNTED
  qorv::vst3::tresult read(void* buffer, qorv::vst3::int32 numBytes,
                           qorv::vst3::int32* numBytesRead) override;
  qorv::vst3::tresult write(void* buffer, qorv::vst3::int32 numBytes,
                            qorv::vst3::int32* numBytesWritten) override;
  qorv::vst3::tresult seek(qorv::vst3::int64 pos, qorv::vst3::int32 mode,
                           qorv::vst3::int64* result) override;
  qorv::vst3::tresult tell(qorv::vst3::int64* pos) override;

  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
  // A read with nothing left answers kResultFalse, as some hosts' streams do.
  bool errorAtEnd = false;

 private:
  std::size_t chunk, failAt, moved = 0;
};

class ParamValueQueue : public qorv::vst3::IParamValueQueue, public Counted {
 public:
  explicit ParamValueQueue(qorv::vst3::ParamID id) : id(id) {}
  qorv::vst3::tresult queryInterface(const qorv::vst3::TUID iid, void** obj) override;
  QORV_VST3HOST_COUNTED
  qorv::vst3::ParamID getParameterId() override { return id; }
  qorv::vst3::int32 getPointCount() override {
    return static_cast<qorv::vst3::int32>(points.size());
  }
  qorv::vst3::tresult getPoint(qorv::vst3::int32 index, qorv::vst3::int32& sampleOffset,
                               qorv::vst3::ParamValue& value) override;
  qorv::vst3::tresult addPoint(qorv::vst3::int32 sampleOffset, qorv::vst3::ParamValue value,
                               qorv::vst3::int32& index) override;

  qorv::vst3::ParamID id;
  std::vector<std::pair<qorv::vst3::int32, double>> points;
};

// The queues of one block, in the order added; addParameterData serves the
// plug-in's output changes.
class ParameterChanges : public qorv::vst3::IParameterChanges, public Counted {
 public:
  qorv::vst3::tresult queryInterface(const qorv::vst3::TUID iid, void** obj) override;
  QORV_VST3HOST_COUNTED
  qorv::vst3::int32 getParameterCount() override {
    return static_cast<qorv::vst3::int32>(queues.size());
  }
  qorv::vst3::IParamValueQueue* getParameterData(qorv::vst3::int32 index) override;
  qorv::vst3::IParamValueQueue* addParameterData(const qorv::vst3::ParamID& id,
                                                 qorv::vst3::int32& index) override;

  // The queue of id, made if new.
  ParamValueQueue& queue(qorv::vst3::ParamID id);
  void add(qorv::vst3::ParamID id, qorv::vst3::int32 offset, double value) {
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
  qorv::vst3::AudioBusBuffers bus();
};

// One plug-in object as a host holds it: created through the factory as
// IComponent (Qorv's class unless cid says), initialized with the host context (as component and as
// controller, as Ardour does), the handler set, its other interfaces
// queried. The destructor takes it down the way hosts do and releases all.
class Instance {
 public:
  // runLoop: what the host context answers for IRunLoop (Linux hosts may).
  explicit Instance(const Module& module, RunLoop* runLoop = nullptr,
                    const qorv::vst3::Uid& cid = kQorvCid);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  qorv::vst3::IComponent* component = nullptr;
  qorv::vst3::IAudioProcessor* processor = nullptr;
  qorv::vst3::IEditController* controller = nullptr;
  qorv::vst3::IUnitInfo* units = nullptr;
  HostApplication context;
  ComponentHandler handler;

  // setupProcessing (32-bit) and setActive(1) and setProcessing(1); false on
  // a refusal.
  bool activate(double rate = 48000.0, std::int32_t maxBlock = 8192);
  void deactivate();
  // One process call with the given audio (six channels each unless said)
  // and input changes; answers what process answered.
  qorv::vst3::tresult process(float* const* inputs, float* const* outputs, std::int32_t frames,
                              ParameterChanges* changes = nullptr, std::int32_t channels = 6);
  std::vector<std::uint8_t> getState();  // asserts success
  qorv::vst3::tresult setState(const std::vector<std::uint8_t>& bytes,
                               std::size_t chunk = SIZE_MAX);

 private:
  bool active = false;
};

// UTF-16 to ASCII (other characters as '?'), up to the terminator.
std::string ascii(const qorv::vst3::char16* text, std::size_t capacity = 128);
std::vector<qorv::vst3::char16> utf16(const std::string& text);

}  // namespace vst3host
