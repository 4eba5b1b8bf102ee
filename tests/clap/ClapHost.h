// A small CLAP host for tests: loads the built qorv.clap with dlopen (or
// LoadLibrary), reaches it only through clap_entry, offers the host
// extensions a full host does, and records what the plug-in calls and on
// which thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestHost.h"
#include "clap/Abi.h"

namespace claphost {

const std::string& clapPath();

// The library, loaded once per test program; init on construction, deinit on
// destruction.
class Module {
 public:
  Module();
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  static const qorv::clap::PluginEntry& entry();
  const qorv::clap::PluginFactory& factory() const { return *fac; }

 private:
  const qorv::clap::PluginFactory* fac = nullptr;
};

// Input events: each one a copy of what was added, in the order added.
class EventList {
 public:
  EventList();
  void add(const qorv::clap::EventHeader& event);
  void addGain(std::uint32_t time, double value);
  // A value event for any parameter id.
  void addParam(std::uint32_t time, qorv::clap::id paramId, double value);
  void clear() { events.clear(); }
  const qorv::clap::InputEvents* list() const { return &record; }
  std::size_t size() const { return events.size(); }

 private:
  std::vector<std::vector<std::uint8_t>> events;
  qorv::clap::InputEvents record;
};

class OutputList {
 public:
  OutputList();
  const qorv::clap::OutputEvents* list() const { return &record; }
  // Copies of the pushed events; refuse makes try_push answer false.
  std::vector<std::vector<std::uint8_t>> pushed;
  bool refuse = false;

 private:
  qorv::clap::OutputEvents record;
};

// A stream over a byte vector that moves at most chunk bytes per call and
// fails (answers -1) once failAt bytes have moved.
class OStream {
 public:
  explicit OStream(std::size_t chunk = 3, std::size_t failAt = SIZE_MAX);
  const qorv::clap::OStream* stream() const { return &record; }
  std::vector<std::uint8_t> bytes;
  std::size_t calls = 0;

 private:
  std::size_t chunk, failAt;
  qorv::clap::OStream record;
};

class IStream {
 public:
  explicit IStream(std::vector<std::uint8_t> bytes, std::size_t chunk = 3,
                   std::size_t failAt = SIZE_MAX);
  const qorv::clap::IStream* stream() const { return &record; }
  std::size_t position = 0;

 private:
  std::vector<std::uint8_t> bytes;
  std::size_t chunk, failAt;
  qorv::clap::IStream record;
};

struct Call {
  std::string what;
  bool onMain;
  bool onAudio;
};

// One host record and the one plug-in instance it makes.
class Host {
 public:
  // offerExtensions false: a host record that answers null to every lookup.
  // pluginId null: the factory's first plug-in (Qorv).
  explicit Host(const Module& module, bool offerExtensions = true, const char* pluginId = nullptr);
  ~Host();  // deactivates and destroys what is left
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const qorv::clap::Plugin* plugin() const { return plug; }
  template <class T>
  const T* extension(const char* id) const {
    return static_cast<const T*>(plug->getExtension(plug, id));
  }
  const qorv::clap::PluginParams& params() const {
    return *extension<qorv::clap::PluginParams>(qorv::clap::kExtParams);
  }
  const qorv::clap::PluginState& state() const {
    return *extension<qorv::clap::PluginState>(qorv::clap::kExtState);
  }

  bool activate(double rate = 48000.0, std::uint32_t minFrames = 1, std::uint32_t maxFrames = 8192);
  void deactivate();
  std::int32_t process(const qorv::clap::AudioBuffer* in, qorv::clap::AudioBuffer* out,
                       std::uint32_t frames, const EventList* events = nullptr,
                       const OutputList* outEvents = nullptr);
  double gainDb() const;  // params.get_value of Gain
  // Gain set through params.flush, as a host does while nothing processes.
  void flushGain(double db);
  std::vector<std::uint8_t> save();  // asserts success
  bool load(const std::vector<std::uint8_t>& bytes, std::size_t chunk = 3);

  // The thread that the thread check calls the audio thread (the main thread
  // is the one that built the host).
  void setAudioThread(std::thread::id id) { audio.store(id); }
  std::vector<Call> calls() const;
  std::size_t count(const std::string& what) const;
  // What the plug-in registered with the host's fd and timer support.
  mutable std::atomic<int> registeredFd{-1};
  mutable std::atomic<int> timers{0};
  static constexpr qorv::clap::id kTimerId = 7;
  // Calls made on a thread the interface does not allow for them, and
  // latency.changed outside activate.
  std::vector<std::string> misplacedCalls() const;
  // What the host does in params.request_flush, after recording it (main
  // thread).
  std::function<void()> duringRequestFlush;

 private:
  static const Host& of(const qorv::clap::Host* h) {
    return *static_cast<const Host*>(h->hostData);
  }
  void record(const char* what) const;
  static const void* getExtension(const qorv::clap::Host* h, const char* id);

  qorv::clap::Host hostRecord;
  const qorv::clap::Plugin* plug = nullptr;
  bool offer;
  bool active = false;
  // Inside the plug-in's activate: the only time latency.changed may come.
  std::atomic<bool> activating{false};
  std::thread::id main;
  std::atomic<std::thread::id> audio;
  mutable std::mutex lock;
  mutable std::vector<Call> recorded;
};

// A block of six channels and the pointers a qorv::clap::AudioBuffer needs.
struct Buffers {
  explicit Buffers(std::size_t frames, std::uint32_t channels = 6);
  std::vector<std::vector<float>> samples;
  std::vector<float*> pointers;
  qorv::clap::AudioBuffer buffer();
};

}  // namespace claphost
