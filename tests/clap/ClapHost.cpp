/*
 * Builds the host half of the CLAP ABI and drives a plug-in through it. The event lists, streams
 * and host record are tables of plain function pointers plus a ctx or hostData pointer, which the
 * callbacks cast back to the C++ object that owns the table. A Module runs the entry's init and
 * fetches the factory, and a Host then creates, initialises, activates and finally destroys one
 * instance, so the Module must outlive its Hosts. Calls from the plug-in go through Host::record
 * into one list guarded by a mutex, which count and misplacedCalls read. Set-up failures throw
 * std::runtime_error.
 */
#include "ClapHost.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace claphost {

namespace {

testhost::Library& library() {
  static testhost::Library lib(clapPath());
  // The static is constructed even when loading fails, so this check stands outside it and throws
  // again on every later call.
  if (!lib.loaded()) throw std::runtime_error("cannot load " + clapPath() + ": " + lib.error());
  return lib;
}

// ctx is the event vector itself here, not the EventList; push below gets the whole OutputList.
std::uint32_t eventCount(const qorv::clap::InputEvents* self) {
  return static_cast<std::uint32_t>(
      static_cast<const std::vector<std::vector<std::uint8_t>>*>(self->ctx)->size());
}

const qorv::clap::EventHeader* eventAt(const qorv::clap::InputEvents* self, std::uint32_t index) {
  const auto& events = *static_cast<const std::vector<std::vector<std::uint8_t>>*>(self->ctx);
  // An index past the end answers null instead of reading beyond the vector.
  if (index >= events.size()) return nullptr;
  // The pointer leads into the list's own copy, so it is good until the list is cleared or
  // destroyed.
  return reinterpret_cast<const qorv::clap::EventHeader*>(events[index].data());
}

bool push(const qorv::clap::OutputEvents* self, const qorv::clap::EventHeader* event) {
  auto& out = *static_cast<OutputList*>(self->ctx);
  // Refusing comes before the copy, so a refused event leaves pushed unchanged.
  if (out.refuse) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
  // The size in the header spans the whole event, so the payload behind the header is copied too.
  out.pushed.emplace_back(bytes, bytes + event->size);
  return true;
}

}  // namespace

const std::string& clapPath() {
  static const std::string path = testhost::builtFile(QORV_CLAP_PATH);
  return path;
}

const qorv::clap::PluginEntry& Module::entry() {
  const void* entry = library().symbol("clap_entry");
  if (entry == nullptr) throw std::runtime_error("no clap_entry");
  return *static_cast<const qorv::clap::PluginEntry*>(entry);
}

Module::Module() {
  // init has to succeed before the entry may be asked for a factory.
  if (!entry().init(clapPath().c_str())) throw std::runtime_error("clap_entry.init failed");
  fac = static_cast<const qorv::clap::PluginFactory*>(
      entry().getFactory(qorv::clap::kPluginFactoryId));
  if (fac == nullptr) throw std::runtime_error("no plug-in factory");
}

Module::~Module() { entry().deinit(); }

// The record stores the address of this object's vector, so list() is usable only as long as the
// EventList lives.
EventList::EventList() : record{&events, &eventCount, &eventAt} {}

// event must be the head of a struct of event.size bytes, as the copy reads on past the header.
// The storage is rounded up to whole 8-byte units: 42 bytes take (42 + 7) / 8 * 8 = 48, and the 6
// left over stay zero.
void EventList::add(const qorv::clap::EventHeader& event) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&event);
  // Kept 8-byte aligned, as a host's event storage is.
  std::vector<std::uint8_t> copy((event.size + 7) / 8 * 8);
  std::memcpy(copy.data(), bytes, event.size);
  events.push_back(std::move(copy));
}

// Gain is parameter id 0, the same id that gainDb reads back.
void EventList::addGain(std::uint32_t time, double value) { addParam(time, 0, value); }

void EventList::addParam(std::uint32_t time, qorv::clap::id paramId, double value) {
  qorv::clap::EventParamValue e{};
  // The size is that of the full value event, not of its header, or add would cut the value off.
  e.header = {sizeof e, time, qorv::clap::kCoreEventSpaceId, qorv::clap::kEventParamValue, 0};
  e.paramId = paramId;
  // In CLAP, -1 in these four fields is a wildcard: the value goes to the parameter as a whole,
  // not to one note.
  e.noteId = -1;
  e.portIndex = -1;
  e.channel = -1;
  e.key = -1;
  e.value = value;
  add(e.header);
}

OutputList::OutputList() : record{this, &push} {}

OStream::OStream(std::size_t chunk, std::size_t failAt)
    : chunk(chunk),
      failAt(failAt),
      record{
          this,
          [](const qorv::clap::OStream* s, const void* buffer, std::uint64_t size) -> std::int64_t {
            auto& o = *static_cast<OStream*>(s->ctx);
            // Counted before the failure check, so failed writes are included.
            ++o.calls;
            // Checked first so that the subtraction below cannot wrap around.
            if (o.bytes.size() >= o.failAt) return -1;
            // With chunk 3 and failAt 5, writes of 10 bytes move 3, then 2, then answer -1. The
            // plug-in has to carry on after a short write.
            const std::size_t n =
                std::min<std::uint64_t>({size, o.chunk, o.failAt - o.bytes.size()});
            const auto* b = static_cast<const std::uint8_t*>(buffer);
            o.bytes.insert(o.bytes.end(), b, b + n);
            return static_cast<std::int64_t>(n);
          }} {}

IStream::IStream(std::vector<std::uint8_t> data, std::size_t chunk, std::size_t failAt)
    : bytes(std::move(data)),
      chunk(chunk),
      failAt(failAt),
      record{this,
             [](const qorv::clap::IStream* s, void* buffer, std::uint64_t size) -> std::int64_t {
               auto& i = *static_cast<IStream*>(s->ctx);
               if (i.position >= i.failAt) return -1;
               // At the end of the data n is 0, which a CLAP reader takes as end of stream; a
               // failAt at or before that point gives -1 instead.
               const std::size_t n = std::min<std::uint64_t>(
                   {size, i.chunk, i.bytes.size() - i.position, i.failAt - i.position});
               // An empty vector may have a null data pointer, which memcpy must not be given.
               if (n > 0) std::memcpy(buffer, i.bytes.data() + i.position, n);
               i.position += n;
               return static_cast<std::int64_t>(n);
             }} {}

// ---- Host ------------------------------------------------------------------------

Host::Host(const Module& module, bool offerExtensions, const char* pluginId)
    : offer(offerExtensions), main(std::this_thread::get_id()) {
  // Filled in before createPlugin, because the plug-in keeps this address and may look up
  // extensions as early as its init.
  hostRecord = {qorv::clap::kVersion,
                this,
                "Qorv test host",
                "Tellvane",
                "",
                "1.0.0",
                &Host::getExtension,
                [](const qorv::clap::Host* h) { of(h).record("request_restart"); },
                [](const qorv::clap::Host* h) { of(h).record("request_process"); },
                [](const qorv::clap::Host* h) { of(h).record("request_callback"); }};
  recorded.reserve(4096);
  const qorv::clap::PluginFactory& f = module.factory();
  plug = f.createPlugin(&f, &hostRecord,
                        pluginId != nullptr ? pluginId : f.getPluginDescriptor(&f, 0)->id);
  if (plug == nullptr) throw std::runtime_error("create_plugin failed");
  if (!plug->init(plug)) throw std::runtime_error("plugin.init failed");
}

// CLAP wants an instance inactive before destroy; deactivate does nothing if it already is.
Host::~Host() {
  deactivate();
  plug->destroy(plug);
}

bool Host::activate(double rate, std::uint32_t minFrames, std::uint32_t maxFrames) {
  // Raised only around the plug-in's own activate, so that the latency callback can tell a change
  // reported inside it from one outside.
  activating = true;
  active = plug->activate(plug, rate, minFrames, maxFrames);
  activating = false;
  return active;
}

void Host::deactivate() {
  if (active) plug->deactivate(plug);
  active = false;
}

// A null buffer means no port on that side. Null event lists are replaced by an empty input and a
// throwaway output. startProcessing is left to the caller.
std::int32_t Host::process(const qorv::clap::AudioBuffer* in, qorv::clap::AudioBuffer* out,
                           std::uint32_t frames, const EventList* events,
                           const OutputList* outEvents) {
  static const EventList none;
  OutputList sink;
  qorv::clap::Process p{};
  // -1 tells the plug-in that no steady time is available.
  p.steadyTime = -1;
  p.framesCount = frames;
  p.audioInputs = in;
  p.audioOutputs = out;
  p.audioInputsCount = in != nullptr ? 1 : 0;
  p.audioOutputsCount = out != nullptr ? 1 : 0;
  p.inEvents = (events != nullptr ? events : &none)->list();
  p.outEvents = (outEvents != nullptr ? outEvents : &sink)->list();
  return plug->process(plug, &p);
}

double Host::gainDb() const {
  // A failed read also answers -1.0.
  double value = -1.0;
  if (!params().getValue(plug, 0, &value)) return -1.0;
  return value;
}

void Host::flushGain(double db) {
  EventList events;
  events.addGain(0, db);
  OutputList out;
  params().flush(plug, events.list(), out.list());
}

std::vector<std::uint8_t> Host::save() {
  OStream out;
  // The default stream takes 3 bytes per call, so this also exercises the plug-in's write loop.
  if (!state().save(plug, out.stream())) throw std::runtime_error("state.save failed");
  return out.bytes;
}

// Unlike save, a refusal is returned and not thrown, so tests can feed it bad state.
bool Host::load(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
  IStream in(bytes, chunk);
  return state().load(plug, in.stream());
}

void Host::record(const char* what) const {
  // Until setAudioThread is called, audio holds the default id, which equals no running thread, so
  // onAudio is false.
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(lock);
  recorded.push_back({what, self == main, self == audio.load()});
}

std::vector<Call> Host::calls() const {
  // Returns a copy, so the caller can walk it while other threads go on recording.
  std::lock_guard<std::mutex> guard(lock);
  return recorded;
}

std::size_t Host::count(const std::string& what) const {
  std::lock_guard<std::mutex> guard(lock);
  // The whole text must match, including any arguments recorded with it.
  return static_cast<std::size_t>(std::count_if(recorded.begin(), recorded.end(),
                                                [&](const Call& c) { return c.what == what; }));
}

std::vector<std::string> Host::misplacedCalls() const {
  // Main thread only: rescans, timers, fds, the editor's requests to the host
  // window. Never on the audio thread: request_flush.
  static const char* const mainOnly[] = {"params.rescan",  "params.clear",     "state.mark_dirty",
                                         "timer.register", "timer.unregister", "fd.register",
                                         "fd.modify",      "fd.unregister"};
  std::vector<std::string> wrong;
  for (const Call& c : calls()) {
    const bool needsMain =
        std::find_if(std::begin(mainOnly), std::end(mainOnly),
                     [&](const char* m) { return c.what == m; }) != std::end(mainOnly);
    // Each offending call adds its own entry, so repeats show up as repeats.
    if ((needsMain && !c.onMain) || (c.what == "params.request_flush" && c.onAudio) ||
        c.what == "latency.changed outside activate")
      wrong.push_back(c.what);
  }
  return wrong;
}

const void* Host::getExtension(const qorv::clap::Host* h, const char* id) {
  const Host& host = of(h);
  // Recorded before offer is looked at, so lookups show even on a host without extensions.
  host.record((std::string("get_extension ") + id).c_str());
  if (!host.offer) return nullptr;
  // These tables are static and shared by all Hosts; each callback finds its own through the h it
  // is given.
  static const qorv::clap::HostThreadCheck threadCheck{
      [](const qorv::clap::Host* h) { return std::this_thread::get_id() == of(h).main; },
      [](const qorv::clap::Host* h) { return std::this_thread::get_id() == of(h).audio.load(); }};
  static const qorv::clap::HostLog log{
      [](const qorv::clap::Host* h, std::int32_t severity, const char* text) {
        of(h).record((std::string("log ") + std::to_string(severity) + " " + text).c_str());
      }};
  static const qorv::clap::HostParams params{[](const qorv::clap::Host* h, std::uint32_t flags) {
                                               of(h).record(flags == qorv::clap::kParamRescanValues
                                                                ? "params.rescan"
                                                                : "params.rescan other");
                                             },
                                             [](const qorv::clap::Host* h, qorv::clap::id,
                                                std::uint32_t) { of(h).record("params.clear"); },
                                             [](const qorv::clap::Host* h) {
                                               of(h).record("params.request_flush");
                                               // Runs inside the plug-in's request, on the calling
                                               // thread. record has released the lock by now, so
                                               // the hook may itself call count or calls.
                                               if (of(h).duringRequestFlush)
                                                 of(h).duringRequestFlush();
                                             }};
  static const qorv::clap::HostLatency latency{[](const qorv::clap::Host* h) {
    of(h).record(of(h).activating ? "latency.changed" : "latency.changed outside activate");
  }};
  static const qorv::clap::HostState state{
      [](const qorv::clap::Host* h) { of(h).record("state.mark_dirty"); }};
  static const qorv::clap::HostTimerSupport timers{
      [](const qorv::clap::Host* h, std::uint32_t, qorv::clap::id* timer) {
        of(h).record("timer.register");
        // Registered minus unregistered: 0 once every timer has been given back. All timers share
        // the one kTimerId.
        ++of(h).timers;
        *timer = kTimerId;
        return true;
      },
      [](const qorv::clap::Host* h, qorv::clap::id) {
        of(h).record("timer.unregister");
        --of(h).timers;
        return true;
      }};
  static const qorv::clap::HostPosixFdSupport fds{
      [](const qorv::clap::Host* h, int fd, std::uint32_t) {
        of(h).record("fd.register");
        of(h).registeredFd = fd;
        return true;
      },
      [](const qorv::clap::Host* h, int, std::uint32_t) {
        of(h).record("fd.modify");
        return true;
      },
      [](const qorv::clap::Host* h, int fd) {
        of(h).record("fd.unregister");
        // Only the latest descriptor is remembered; unregistering a different one leaves it in
        // place.
        if (of(h).registeredFd == fd) of(h).registeredFd = -1;
        return true;
      }};
  // The editor's own resizes (a new DPI) reach the host through it.
  static const qorv::clap::HostGui gui{
      [](const qorv::clap::Host* h) { of(h).record("gui.resize_hints_changed"); },
      [](const qorv::clap::Host* h, std::uint32_t width, std::uint32_t height) {
        // The size is part of the text: 800 by 600 is recorded as "gui.request_resize 800 600".
        // Nothing is resized here.
        of(h).record(
            ("gui.request_resize " + std::to_string(width) + " " + std::to_string(height)).c_str());
        return true;
      },
      [](const qorv::clap::Host* h) {
        of(h).record("gui.request_show");
        return true;
      },
      [](const qorv::clap::Host* h) {
        of(h).record("gui.request_hide");
        return true;
      },
      [](const qorv::clap::Host* h, bool) { of(h).record("gui.closed"); }};
  const std::string name = id;
  if (name == qorv::clap::kExtGui) return &gui;
  if (name == qorv::clap::kExtThreadCheck) return &threadCheck;
  if (name == qorv::clap::kExtLog) return &log;
  if (name == qorv::clap::kExtParams) return &params;
  if (name == qorv::clap::kExtState) return &state;
  if (name == qorv::clap::kExtLatency) return &latency;
  if (name == qorv::clap::kExtTimerSupport) return &timers;
  if (name == qorv::clap::kExtPosixFdSupport) return &fds;
  return nullptr;
}

Buffers::Buffers(std::size_t frames, std::uint32_t channels)
    : samples(channels, std::vector<float>(frames)), pointers(channels) {
  // Taken once, so a channel in samples must not be resized afterwards.
  for (std::uint32_t c = 0; c < channels; ++c) pointers[c] = samples[c].data();
}

qorv::clap::AudioBuffer Buffers::buffer() {
  // The null is the 64-bit data, so the block is float only; the last two zeros are no latency and
  // no channel flagged constant.
  return {pointers.data(), nullptr, static_cast<std::uint32_t>(pointers.size()), 0, 0};
}

}  // namespace claphost
