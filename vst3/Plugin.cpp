#include "Plugin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "BankState.h"
#include "BlockRunner.h"
#include "Description.h"
#include "GainDb.h"
#include "GainText.h"
#include "Parameters.h"

namespace qorv::vst3 {

namespace v = ::qorv::vst3;

namespace {

struct ArrangementRow {
  v::SpeakerArrangement arrangement;
  std::int32_t channels;
};

v::Speaker speakerOf(::qorv::Speaker s) noexcept {
  switch (s) {
    case ::qorv::Speaker::Mono:
      return v::speaker::kM;
    case ::qorv::Speaker::L:
      return v::speaker::kL;
    case ::qorv::Speaker::R:
      return v::speaker::kR;
    case ::qorv::Speaker::C:
      return v::speaker::kC;
    case ::qorv::Speaker::Lfe:
      return v::speaker::kLfe;
    case ::qorv::Speaker::Ls:
      return v::speaker::kLs;
    case ::qorv::Speaker::Rs:
      return v::speaker::kRs;
  }
  return 0;
}

// The first n speakers of a layout.
v::SpeakerArrangement arrangementOf(const ChannelLayout& layout, std::uint32_t n) noexcept {
  v::SpeakerArrangement a = 0;
  for (std::uint32_t c = 0; c < n; ++c) a |= speakerOf(layout.speakers[c]);
  return a;
}

struct ArrangementTable {
  std::array<ArrangementRow, 24> rows{};
  std::size_t count = 0;
  void add(v::SpeakerArrangement a, std::uint32_t channels) noexcept {
    for (std::size_t i = 0; i < count; ++i)
      if (rows[i].arrangement == a) return;
    if (count < rows.size()) rows[count++] = {a, static_cast<std::int32_t>(channels)};
  }
};

// VST 3's form of a description's layouts: each layout by its speakers;
// the first n speakers of the default layout, which Ardour asks for on an
// n-channel track (the engine treats every channel alike, so only the count
// matters to it); and the layouts with a centre and a surround pair, with
// that pair as side speakers.
ArrangementTable makeArrangements(const Description& d) noexcept {
  ArrangementTable t;
  for (const ChannelLayout& l : d.layouts) t.add(arrangementOf(l, l.channels), l.channels);
  const ChannelLayout& widest = d.defaultChannelLayout();
  for (std::uint32_t n = 1; n <= widest.channels; ++n) t.add(arrangementOf(widest, n), n);
  constexpr v::SpeakerArrangement rear = v::speaker::kLs | v::speaker::kRs;
  constexpr v::SpeakerArrangement side = v::speaker::kSl | v::speaker::kSr;
  for (const ChannelLayout& l : d.layouts) {
    const v::SpeakerArrangement a = arrangementOf(l, l.channels);
    if ((a & rear) == rear && (a & v::speaker::kC) != 0) t.add((a & ~rear) | side, l.channels);
  }
  return t;
}

// ASCII into a UTF-16 field of capacity code units, always terminated.
void copyUtf16(v::char16* to, std::size_t capacity, const char* from) noexcept {
  std::size_t n = 0;
  for (; n + 1 < capacity && from[n] != 0; ++n)
    to[n] = static_cast<v::char16>(static_cast<unsigned char>(from[n]));
  to[n] = 0;
}

// The whole decibels a normalized Gain means to the VST 2.4 plug-in.
std::int32_t dbOfNormalized(double value) noexcept {
  return std::clamp(gainDbOf(static_cast<float>(std::clamp(value, 0.0, 1.0))), std::int32_t{0},
                    kMaxGainDb);
}

double normalizedOfDb(std::int32_t db) noexcept {
  return static_cast<double>(db) / static_cast<double>(kMaxGainDb);
}

// A parameter's step (whole decibels, the Ceiling's setting) for a normalized
// value, by the core's rule for its kind.
std::int32_t stepOfNormalized(const ::qorv::ParameterInfo& info, double value) noexcept {
  if (info.kind == ::qorv::ParameterKind::Ceiling) return ceilingSettingOf(value);
  return std::clamp(dbOfNormalized(value), info.minimum, info.maximum);
}

// VST 3's rule for a stepped parameter: step k of n is k / n.
double normalizedOfStep(const ::qorv::ParameterInfo& info, std::int32_t step) noexcept {
  const std::int32_t k = std::clamp(step, info.minimum, info.maximum);
  return static_cast<double>(k) / static_cast<double>(info.steps);
}

// The text a host shows for a step, unit included: "12 dB", "-1.0 dBTP",
// "Off".
void formatStep(const ::qorv::ParameterInfo& info, std::int32_t step, char* text,
                std::size_t size) noexcept {
  if (info.kind == ::qorv::ParameterKind::Ceiling)
    formatCeilingText(step, text, size, true);
  else
    formatGainText(step, text, size);
}

std::optional<std::int32_t> parseStep(const ::qorv::ParameterInfo& info,
                                      const char* text) noexcept {
  if (info.kind == ::qorv::ParameterKind::Ceiling) return parseCeilingText(text);
  return parseGainText(text);
}

// A host's plain value (the step itself) as the step: Gain by its
// whole-decibel rule, a Ceiling setting to the nearest, NaN selecting none.
std::optional<std::int32_t> stepOfPlain(const ::qorv::ParameterInfo& info, double plain) noexcept {
  if (info.kind != ::qorv::ParameterKind::Ceiling) return gainDbOfPlain(plain);
  if (!(plain == plain)) return std::nullopt;
  return static_cast<std::int32_t>(std::lround(
      std::clamp(plain, static_cast<double>(info.minimum), static_cast<double>(info.maximum))));
}

// Gain is every description's first parameter (Description::gain).
constexpr std::size_t kGainIndex = 0;

std::int32_t programOfNormalized(double value) noexcept {
  if (!(value == value)) return 0;
  const double steps = static_cast<double>(kNumPrograms - 1);
  return static_cast<std::int32_t>(std::lround(std::clamp(value, 0.0, 1.0) * steps));
}

double normalizedOfProgram(std::int32_t program) noexcept {
  return static_cast<double>(program) / static_cast<double>(kNumPrograms - 1);
}

// A host's stream through the core's byte interfaces. A read that fails
// ends the stream, as some hosts' streams answer a read at their end; the
// bytes before it stand, and the state's own checks judge them.
struct StreamSource final : ByteSource {
  explicit StreamSource(v::IBStream* stream) : stream(stream) {}
  std::int64_t read(std::uint8_t* data, std::size_t capacity) noexcept override {
    if (ended) return 0;
    const auto want = static_cast<v::int32>(std::min<std::size_t>(capacity, 1u << 20));
    v::int32 got = 0;
    const bool ok = stream->read(data, want, &got) == v::kResultOk;
    if (got < 0 || got > want) return -1;
    ended = !ok;
    return got;
  }
  v::IBStream* stream;
  bool ended = false;
};

struct StreamSink final : ByteSink {
  explicit StreamSink(v::IBStream* stream) : stream(stream) {}
  bool write(const std::uint8_t* data, std::size_t size) noexcept override {
    while (size > 0) {
      v::int32 put = 0;
      // The stream's interface takes a mutable pointer; it only reads.
      const v::tresult r =
          stream->write(const_cast<std::uint8_t*>(data), static_cast<v::int32>(size), &put);
      if (r != v::kResultOk || put <= 0 || static_cast<std::size_t>(put) > size) return false;
      data += put;
      size -= static_cast<std::size_t>(put);
    }
    return true;
  }
  v::IBStream* stream;
};

// A host's parameter queue, point by point. Offsets never go back: a point
// before the previous one (a host's slip) acts where that one did, a
// negative one at the start. They are kept beyond the block too, so that
// two queues still merge in their order when a flush clamps them all to 0.
struct Queue {
  v::IParamValueQueue* queue = nullptr;
  v::int32 count = 0;
  v::int32 next = 0;
  v::int32 offset = 0;
  double value = 0.0;

  // Loads point next, or the next one that is a number; false past the
  // last. A point the queue cannot hand out ends it: a count the queue does
  // not hold must not keep the audio thread asking.
  bool load() noexcept {
    for (; queue != nullptr && next < count; ++next) {
      v::int32 at = 0;
      double point = 0.0;
      if (queue->getPoint(next, at, point) != v::kResultOk) break;
      if (point == point) {
        offset = std::max(at, offset);
        value = point;
        return true;
      }
    }
    queue = nullptr;
    return false;
  }
};

}  // namespace

// What the host's run loop calls: an object of its own, so that a run loop
// that keeps references to its handlers cannot keep the plug-in alive; a
// tick that comes after the plug-in let go finds nothing to do.
class RestartTimer final : public v::ITimerHandler {
 public:
  explicit RestartTimer(Vst3Plugin* owner) noexcept : owner(owner) {}
  v::tresult queryInterface(const v::TUID iid, void** obj) override {
    if (obj == nullptr) return v::kInvalidArgument;
    *obj = nullptr;
    if (!v::kFUnknownIid.matches(iid) && !v::kITimerHandlerIid.matches(iid)) return v::kNoInterface;
    *obj = static_cast<v::ITimerHandler*>(this);
    addRef();
    return v::kResultOk;
  }
  v::uint32 addRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  v::uint32 release() override {
    const v::uint32 left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  void onTimer() override {
    if (owner != nullptr) owner->restartTick();
  }

  Vst3Plugin* owner;

 private:
  std::atomic<v::uint32> refs{1};
};

v::SpeakerArrangement defaultArrangement(const Description& description) noexcept {
  const ChannelLayout& l = description.defaultChannelLayout();
  return arrangementOf(l, l.channels);
}

std::int32_t channelsOfArrangement(v::SpeakerArrangement arrangement,
                                   const Description& description) noexcept {
  // A few dozen rows, asked only while the host sets up buses.
  const ArrangementTable t = makeArrangements(description);
  for (std::size_t i = 0; i < t.count; ++i)
    if (t.rows[i].arrangement == arrangement) return t.rows[i].channels;
  return 0;
}

Vst3Plugin::Vst3Plugin(const Description& description) noexcept
    : desc(description),
      instance(description),
      channels(static_cast<std::int32_t>(description.maxChannels())),
      inputArrangement(defaultArrangement(description)),
      outputArrangement(defaultArrangement(description)) {
  instance.setChannels(channels);
  controllerTakesProgram(static_cast<double>(instance.gain()),
                         static_cast<double>(instance.ceiling()));
  // What a host that asks before any set-up hears.
  knownLatency.store(instance.latency(), std::memory_order_relaxed);
}

std::int32_t Vst3Plugin::parameterCount() const noexcept {
  return static_cast<std::int32_t>(std::min(desc.parameters.size(), kMaxParameters));
}

std::int32_t Vst3Plugin::parameterIndexOf(v::ParamID id) const noexcept {
  const std::int32_t i = desc.indexOfVst2(id);
  return i < parameterCount() ? i : -1;
}

Vst3Plugin::~Vst3Plugin() { dropHostObjects(); }

void Vst3Plugin::dropHostObjects() noexcept {
  if (restartTimer != nullptr) {
    runLoop->unregisterTimer(restartTimer);
    restartTimer->owner = nullptr;
    restartTimer->release();
    restartTimer = nullptr;
  }
  if (runLoop != nullptr) runLoop->release();
  runLoop = nullptr;
  restartPending = false;
  latencyPending.store(false, std::memory_order_relaxed);
  if (handler != nullptr) handler->release();
  handler = nullptr;
  if (hostContext != nullptr) hostContext->release();
  hostContext = nullptr;
}

// ---- FUnknown -------------------------------------------------------------------

v::tresult Vst3Plugin::queryInterface(const v::TUID iid, void** obj) {
  if (obj == nullptr) return v::kInvalidArgument;
  void* found = nullptr;
  if (v::kFUnknownIid.matches(iid) || v::kIPluginBaseIid.matches(iid) ||
      v::kIComponentIid.matches(iid))
    found = static_cast<v::IComponent*>(this);
  else if (v::kIAudioProcessorIid.matches(iid))
    found = static_cast<v::IAudioProcessor*>(this);
  else if (v::kIEditControllerIid.matches(iid))
    found = static_cast<v::IEditController*>(this);
  else if (v::kIUnitInfoIid.matches(iid))
    found = static_cast<v::IUnitInfo*>(this);
  else if (v::kIProcessContextRequirementsIid.matches(iid))
    found = static_cast<v::IProcessContextRequirements*>(this);
  *obj = found;
  if (found == nullptr) return v::kNoInterface;
  addRef();
  return v::kResultOk;
}

v::uint32 Vst3Plugin::addRef() { return references.fetch_add(1, std::memory_order_relaxed) + 1; }

v::uint32 Vst3Plugin::release() {
  const v::uint32 left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// ---- IPluginBase ----------------------------------------------------------------

v::tresult Vst3Plugin::initialize(v::FUnknown* context) {
  if (initializeCount++ > 0) return v::kResultOk;
  if (context == nullptr) return v::kResultOk;
  context->addRef();
  hostContext = context;
#if !defined(_WIN32)
  // The timer runs from here on, so that a program change itself never
  // calls the host.
  void* found = nullptr;
  if (context->queryInterface(v::kIRunLoopIid.data(), &found) == v::kResultOk && found != nullptr) {
    runLoop = static_cast<v::IRunLoop*>(found);
    restartTimer = new (std::nothrow) RestartTimer(this);
    if (restartTimer != nullptr && runLoop->registerTimer(restartTimer, 50) != v::kResultOk) {
      restartTimer->release();
      restartTimer = nullptr;
    }
  }
#endif
  return v::kResultOk;
}

v::tresult Vst3Plugin::terminate() {
  if (initializeCount == 0) return v::kResultOk;
  if (--initializeCount > 0) return v::kResultOk;
  instance.deactivate();
  dropHostObjects();
  return v::kResultOk;
}

// ---- IComponent -----------------------------------------------------------------

// One object is also the controller: hosts find it by queryInterface.
v::tresult Vst3Plugin::getControllerClassId(v::TUID) { return v::kNotImplemented; }

v::tresult Vst3Plugin::setIoMode(v::IoMode) { return v::kResultOk; }

v::int32 Vst3Plugin::getBusCount(v::MediaType type, v::BusDirection dir) {
  return type == v::kAudio && (dir == v::kInput || dir == v::kOutput) ? 1 : 0;
}

v::tresult Vst3Plugin::getBusInfo(v::MediaType type, v::BusDirection dir, v::int32 index,
                                  v::BusInfo* bus) {
  if (bus == nullptr || type != v::kAudio || (dir != v::kInput && dir != v::kOutput) || index != 0)
    return v::kInvalidArgument;
  *bus = {};
  bus->mediaType = v::kAudio;
  bus->direction = dir;
  bus->channelCount = channels;
  copyUtf16(bus->name, 128, dir == v::kInput ? "Input" : "Output");
  bus->busType = v::kMain;
  bus->flags = v::kDefaultActive;
  return v::kResultOk;
}

v::tresult Vst3Plugin::getRoutingInfo(v::RoutingInfo*, v::RoutingInfo*) {
  return v::kNotImplemented;
}

v::tresult Vst3Plugin::activateBus(v::MediaType type, v::BusDirection dir, v::int32 index,
                                   v::TBool) {
  // The main buses stay active: the engine has nothing to do without them.
  return type == v::kAudio && (dir == v::kInput || dir == v::kOutput) && index == 0
             ? v::kResultOk
             : v::kInvalidArgument;
}

v::tresult Vst3Plugin::setActive(v::TBool state) {
  // A new activation is a new stream: nothing carries over from the last.
  if (state != 0 && !instance.isActive())
    instance.activate(true);
  else if (state == 0)
    instance.deactivate();
  return v::kResultOk;
}

v::tresult Vst3Plugin::getComponentBank(v::IBStream* state) {
  if (state == nullptr) return v::kInvalidArgument;
  StreamSink sink(state);
  return instance.saveState(sink) ? v::kResultOk : v::kResultFalse;
}

v::tresult Vst3Plugin::setComponentBank(v::IBStream* state) {
  if (state == nullptr) return v::kResultFalse;
  StreamSource source(state);
  return instance.loadState(source) ? v::kResultOk : v::kResultFalse;
}

// ---- IAudioProcessor ------------------------------------------------------------

v::tresult Vst3Plugin::setBusArrangements(v::SpeakerArrangement* inputs, v::int32 numIns,
                                          v::SpeakerArrangement* outputs, v::int32 numOuts) {
  if (instance.isActive() || inputs == nullptr || outputs == nullptr || numIns != 1 || numOuts != 1)
    return v::kResultFalse;
  const std::int32_t n = channelsOfArrangement(inputs[0]);
  if (n == 0 || channelsOfArrangement(outputs[0]) != n) return v::kResultFalse;
  channels = n;
  inputArrangement = inputs[0];
  outputArrangement = outputs[0];
  instance.setChannels(n);
  return v::kResultTrue;
}

v::tresult Vst3Plugin::getBusArrangement(v::BusDirection dir, v::int32 index,
                                         v::SpeakerArrangement* arr) {
  if (arr == nullptr || (dir != v::kInput && dir != v::kOutput) || index != 0)
    return v::kInvalidArgument;
  *arr = dir == v::kInput ? inputArrangement : outputArrangement;
  return v::kResultOk;
}

v::tresult Vst3Plugin::canProcessSampleSize(v::int32 symbolicSampleSize) {
  return symbolicSampleSize == v::kSample32 ? v::kResultTrue : v::kResultFalse;
}

// The host has the figure now: a notice of its change would tell nothing.
v::uint32 Vst3Plugin::getLatencySamples() {
  const v::uint32 latency = instance.latency();
  knownLatency.store(latency, std::memory_order_relaxed);
  latencyPending.store(false, std::memory_order_relaxed);
  return latency;
}

v::uint32 Vst3Plugin::getTailSamples() { return v::kNoTail; }

v::tresult Vst3Plugin::setupProcessing(v::ProcessSetup* setup) {
  // The engine works at any rate and block size; it cannot take 64-bit
  // samples, a rate that is no rate, or blocks its counts cannot hold.
  if (setup == nullptr || instance.isActive() || setup->symbolicSampleSize != v::kSample32 ||
      !(setup->sampleRate > 0.0) || setup->sampleRate > 1e7 || setup->maxSamplesPerBlock <= 0)
    return v::kResultFalse;
  // Without scratch memory Qorv's buffers that form a cycle lose exactness;
  // the Lookahead has no engine for the rate without memory.
  if (!instance.prepare(setup->sampleRate, static_cast<std::uint32_t>(setup->maxSamplesPerBlock)) &&
      instance.isLookahead())
    return v::kOutOfMemory;
  // A new rate may change the latency (the Lookahead's holds a fixed time);
  // the host hears of it from the run loop once active (restartTick). Back
  // at the figure the host has, there is nothing to tell.
  latencyPending.store(instance.latency() != knownLatency.load(std::memory_order_relaxed),
                       std::memory_order_relaxed);
  return v::kResultOk;
}

v::tresult Vst3Plugin::setProcessing(v::TBool) {
  return instance.isActive() ? v::kResultOk : v::kNotInitialized;
}

v::tresult Vst3Plugin::process(v::ProcessData* data) {
  if (data == nullptr || !instance.isActive()) return v::kNotInitialized;
  if (data->symbolicSampleSize != v::kSample32) return v::kInvalidArgument;
  const std::int32_t frames = std::max(data->numSamples, v::int32{0});
  const std::int32_t n = instance.channels();
  const auto busHolds = [n](const v::AudioBusBuffers* bus, v::int32 count) {
    return count > 0 && bus != nullptr && bus->numChannels >= n && bus->channelBuffers32 != nullptr;
  };
  const bool haveAudio = frames > 0 && busHolds(data->inputs, data->numInputs) &&
                         busHolds(data->outputs, data->numOutputs);
  runBlock(data, haveAudio, frames);
  if (frames == 0) return v::kResultOk;  // a flush: parameter changes only
  if (!haveAudio) return v::kInvalidArgument;
  data->outputs[0].silenceFlags = 0;
  return v::kResultOk;
}

void Vst3Plugin::runBlock(v::ProcessData* data, bool haveAudio, std::int32_t frames) noexcept {
  const auto runWhole = [&] {
    BlockRunner(instance, haveAudio ? data->inputs[0].channelBuffers32 : nullptr,
                haveAudio ? data->outputs[0].channelBuffers32 : nullptr,
                static_cast<std::uint32_t>(frames))
        .finish();
  };
  // Most blocks carry no changes: no queues to gather or points to merge.
  if (data->inputParameterChanges == nullptr) {
    runWhole();
    return;
  }
  // One queue per parameter, the program's last.
  const std::int32_t count = parameterCount();
  std::array<Queue, kMaxParameters + 1> queues;
  Queue& program = queues[static_cast<std::size_t>(count)];
  bool anyQueue = false;
  {
    v::IParameterChanges* changes = data->inputParameterChanges;
    const v::int32 count = changes->getParameterCount();
    for (v::int32 k = 0; k < count; ++k) {
      // A queue missing at an index the count promised ends the list, as
      // a point missing ends a queue.
      v::IParamValueQueue* q = changes->getParameterData(k);
      if (q == nullptr) break;
      const v::ParamID id = q->getParameterId();
      const std::int32_t index = parameterIndexOf(id);
      Queue* to = index >= 0              ? &queues[static_cast<std::size_t>(index)]
                  : id == kProgramParamId ? &program
                                          : nullptr;
      // One queue per parameter and block; a second one is a host's slip.
      if (to == nullptr || to->queue != nullptr) continue;
      to->queue = q;
      to->count = std::max(q->getPointCount(), v::int32{0});
      anyQueue = true;
    }
  }

  if (!anyQueue) {
    runWhole();
    return;
  }
  BlockRunner block(instance, haveAudio ? data->inputs[0].channelBuffers32 : nullptr,
                    haveAudio ? data->outputs[0].channelBuffers32 : nullptr,
                    static_cast<std::uint32_t>(frames));
  std::array<bool, kMaxParameters + 1> more{};
  for (std::int32_t k = 0; k <= count; ++k)
    more[static_cast<std::size_t>(k)] = queues[static_cast<std::size_t>(k)].load();
  for (;;) {
    // The earliest point next; at one offset a program comes first, so a
    // parameter's point there wins.
    std::int32_t take = -1;
    for (std::int32_t k = count; k >= 0; --k) {
      const auto ks = static_cast<std::size_t>(k);
      if (more[ks] &&
          (take < 0 || queues[ks].offset < queues[static_cast<std::size_t>(take)].offset))
        take = k;
    }
    if (take < 0) break;
    const auto ts = static_cast<std::size_t>(take);
    Queue& q = queues[ts];
    const auto at = static_cast<std::uint32_t>(q.offset);
    if (take == count) {
      block.program(at, programOfNormalized(q.value));
    } else {
      const ::qorv::ParameterInfo& info = desc.parameters[ts];
      const std::int32_t step = stepOfNormalized(info, q.value);
      if (info.kind == ::qorv::ParameterKind::Ceiling)
        block.ceiling(at, step);
      else
        block.gainDb(at, step);
    }
    ++q.next;
    more[ts] = q.load();
  }
  block.finish();
}

// ---- IEditController ------------------------------------------------------------

v::tresult Vst3Plugin::setComponentState(v::IBStream* state) {
  BankSnapshot snapshot;
  if (state == nullptr) return v::kResultFalse;
  StreamSource source(state);
  if (!readState(source, desc.processing, snapshot)) return v::kResultFalse;
  controllerProgram = normalizedOfProgram(snapshot.current);
  const auto p = static_cast<std::size_t>(snapshot.current);
  controllerTakesProgram(static_cast<double>(snapshot.gains[p]),
                         static_cast<double>(snapshot.ceilings[p]));
  return v::kResultOk;
}

// The controller keeps nothing of its own: all state is the component's.
v::tresult Vst3Plugin::setControllerState(v::IBStream*) { return v::kResultOk; }
v::tresult Vst3Plugin::getControllerState(v::IBStream*) { return v::kResultOk; }

// The description's parameters, then the program selector.
v::int32 Vst3Plugin::getParameterCount() { return parameterCount() + 1; }

v::tresult Vst3Plugin::getParameterInfo(v::int32 paramIndex, v::ParameterInfo* info) {
  if (info == nullptr || paramIndex < 0 || paramIndex > parameterCount())
    return v::kInvalidArgument;
  *info = {};
  info->unitId = v::kRootUnitId;
  if (paramIndex < parameterCount()) {
    const ::qorv::ParameterInfo& p = desc.parameters[static_cast<std::size_t>(paramIndex)];
    info->id = p.vst2Index;
    copyUtf16(info->title, 128, p.name);
    copyUtf16(info->shortTitle, 128, p.name);
    copyUtf16(info->units, 128, p.unit);
    info->stepCount = p.steps;
    info->defaultNormalizedValue = normalizedOfStep(p, p.defaultValue);
    info->flags = v::kCanAutomate;
    // The Ceiling's values are texts, not a scale ("Off" above 0.0 dBTP):
    // hosts list them.
    if (p.kind == ::qorv::ParameterKind::Ceiling) info->flags |= v::kIsList;
  } else {
    info->id = kProgramParamId;
    copyUtf16(info->title, 128, "Program");
    copyUtf16(info->shortTitle, 128, "Program");
    info->stepCount = kNumPrograms - 1;
    info->defaultNormalizedValue = 0.0;
    info->flags = v::kIsProgramChange | v::kIsList;
  }
  return v::kResultOk;
}

v::tresult Vst3Plugin::getParamStringByValue(v::ParamID id, v::ParamValue valueNormalized,
                                             v::String128 string) {
  if (string == nullptr || !(valueNormalized == valueNormalized)) return v::kInvalidArgument;
  char text[kProgramNameSize] = {};
  const std::int32_t index = parameterIndexOf(id);
  if (index >= 0) {
    const ::qorv::ParameterInfo& p = desc.parameters[static_cast<std::size_t>(index)];
    formatStep(p, stepOfNormalized(p, valueNormalized), text, sizeof text);
  } else if (id == kProgramParamId) {
    instance.displayName(programOfNormalized(valueNormalized), text);
  } else {
    return v::kInvalidArgument;
  }
  copyUtf16(string, 128, text);
  return v::kResultOk;
}

v::tresult Vst3Plugin::getParamValueByString(v::ParamID id, v::TChar* string,
                                             v::ParamValue* valueNormalized) {
  const std::int32_t index = parameterIndexOf(id);
  if (string == nullptr || valueNormalized == nullptr || (index < 0 && id != kProgramParamId))
    return v::kInvalidArgument;
  // The parameters' texts and the program names are ASCII; any other
  // character makes the text none of them.
  char text[64];
  std::size_t n = 0;
  for (; string[n] != 0; ++n) {
    if (n + 1 >= sizeof text || string[n] > 0x7F) return v::kResultFalse;
    text[n] = static_cast<char>(string[n]);
  }
  text[n] = 0;
  if (id == kProgramParamId) {
    // A program by the name the list shows for it.
    for (std::int32_t p = 0; p < kNumPrograms; ++p) {
      char name[kProgramNameSize];
      instance.displayName(p, name);
      if (std::strcmp(name, text) == 0) {
        *valueNormalized = normalizedOfProgram(p);
        return v::kResultOk;
      }
    }
    return v::kResultFalse;
  }
  const ::qorv::ParameterInfo& p = desc.parameters[static_cast<std::size_t>(index)];
  const std::optional<std::int32_t> step = parseStep(p, text);
  if (!step) return v::kResultFalse;
  *valueNormalized = normalizedOfStep(p, *step);
  return v::kResultOk;
}

v::ParamValue Vst3Plugin::normalizedParamToPlain(v::ParamID id, v::ParamValue valueNormalized) {
  const std::int32_t index = parameterIndexOf(id);
  if (index >= 0)
    return static_cast<double>(
        stepOfNormalized(desc.parameters[static_cast<std::size_t>(index)], valueNormalized));
  if (id == kProgramParamId) return static_cast<double>(programOfNormalized(valueNormalized));
  return valueNormalized;
}

v::ParamValue Vst3Plugin::plainParamToNormalized(v::ParamID id, v::ParamValue plainValue) {
  const std::int32_t index = parameterIndexOf(id);
  if (index >= 0) {
    const ::qorv::ParameterInfo& p = desc.parameters[static_cast<std::size_t>(index)];
    return normalizedOfStep(p, stepOfPlain(p, plainValue).value_or(p.minimum));
  }
  if (id == kProgramParamId) {
    const double steps = static_cast<double>(kNumPrograms - 1);
    return plainValue == plainValue ? normalizedOfProgram(programOfNormalized(plainValue / steps))
                                    : 0.0;
  }
  return plainValue;
}

v::ParamValue Vst3Plugin::getParamNormalized(v::ParamID id) {
  const std::int32_t index = parameterIndexOf(id);
  if (index >= 0)
    return controllerValues[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
  if (id == kProgramParamId) return controllerProgram;
  return 0.0;
}

v::tresult Vst3Plugin::setParamNormalized(v::ParamID id, v::ParamValue value) {
  if (!(value == value)) return v::kInvalidArgument;
  value = std::clamp(value, 0.0, 1.0);
  const std::int32_t index = parameterIndexOf(id);
  if (index >= 0) {
    controllerValueChanged(index, value);
    return v::kResultOk;
  }
  if (id == kProgramParamId) {
    // The program's values become the controller's; the processor applies
    // the same program when the change reaches process. Nothing is sent back
    // to the host from here (a restart request inside this call hangs
    // Ardour): the run loop's next tick asks the host to re-read the values.
    const std::int32_t p = programOfNormalized(value);
    restartPending |= p != programOfNormalized(controllerProgram);
    controllerProgram = value;
    controllerTakesProgram(static_cast<double>(instance.programGain(p)),
                           static_cast<double>(instance.programCeiling(p)));
    return v::kResultOk;
  }
  return v::kInvalidArgument;
}

v::tresult Vst3Plugin::setComponentHandler(v::IComponentHandler* next) {
  if (next == handler) return v::kResultOk;
  if (next != nullptr) next->addRef();
  if (handler != nullptr) handler->release();
  handler = next;
  return v::kResultOk;
}

v::IPlugView* Vst3Plugin::createView(v::FIDString name) {
  // One editor at a time: the controller feeds one view its values. Qorv's
  // editor where the description names one, the Lookahead's (whose meters
  // are measured while its view lives) for the lookahead path.
  if (name == nullptr || std::strcmp(name, v::kEditor) != 0 || view != nullptr ||
      (desc.lv2UiUri == nullptr && !instance.isLookahead()))
    return nullptr;
  view = createEditorView(*this);
  if (view != nullptr && instance.isLookahead()) instance.wantMeters(true);
  return view;
}

void Vst3Plugin::restartTick() noexcept {
  if (handler == nullptr) return;
  v::int32 flags = 0;
  if (restartPending) flags |= v::kParamValuesChanged;
  // Hosts act on a latency change while the component is active (they take
  // it down, read the latency, bring it up); before that they read it when
  // they activate, so the notice waits.
  if (latencyPending.load(std::memory_order_relaxed) && instance.isActive())
    flags |= v::kLatencyChanged;
  if (flags == 0) return;
  restartPending = false;
  if ((flags & v::kLatencyChanged) != 0) {
    latencyPending.store(false, std::memory_order_relaxed);
    knownLatency.store(instance.latency(), std::memory_order_relaxed);
  }
  handler->restartComponent(flags);
}

void Vst3Plugin::controllerValueChanged(std::int32_t index, double value) noexcept {
  controllerValues[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
  if (view != nullptr) view->gainChanged();
}

void Vst3Plugin::controllerTakesProgram(double gain, double ceiling) noexcept {
  for (std::int32_t i = 0; i < parameterCount(); ++i) {
    const ::qorv::ParameterInfo& p = desc.parameters[static_cast<std::size_t>(i)];
    // Gain as stored, as Qorv's VST 2.4 plug-in has it (a value between
    // steps stays one); the Ceiling's stored float is a setting, on VST 3's
    // grid of setting / 61.
    controllerValueChanged(i, p.kind == ::qorv::ParameterKind::Ceiling
                                  ? normalizedOfStep(p, stepOfNormalized(p, ceiling))
                                  : gain);
  }
}

// ---- IUnitInfo ------------------------------------------------------------------

v::int32 Vst3Plugin::getUnitCount() { return 1; }

v::tresult Vst3Plugin::getUnitInfo(v::int32 unitIndex, v::UnitInfo* info) {
  if (info == nullptr || unitIndex != 0) return v::kInvalidArgument;
  *info = {};
  info->id = v::kRootUnitId;
  info->parentUnitId = v::kNoParentUnitId;
  copyUtf16(info->name, 128, "Root");
  info->programListId = kProgramListId;
  return v::kResultOk;
}

v::int32 Vst3Plugin::getProgramListCount() { return 1; }

v::tresult Vst3Plugin::getProgramListInfo(v::int32 listIndex, v::ProgramListInfo* info) {
  if (info == nullptr || listIndex != 0) return v::kInvalidArgument;
  *info = {};
  info->id = kProgramListId;
  copyUtf16(info->name, 128, "Programs");
  info->programCount = kNumPrograms;
  return v::kResultOk;
}

v::tresult Vst3Plugin::getProgramName(v::ProgramListID listId, v::int32 programIndex,
                                      v::String128 name) {
  if (name == nullptr || listId != kProgramListId || !ProgramBank::isProgram(programIndex))
    return v::kInvalidArgument;
  char text[kProgramNameSize];
  instance.displayName(programIndex, text);
  copyUtf16(name, 128, text);
  return v::kResultOk;
}

v::tresult Vst3Plugin::getProgramInfo(v::ProgramListID, v::int32, const v::char8*, v::String128) {
  return v::kNotImplemented;
}

v::tresult Vst3Plugin::hasProgramPitchNames(v::ProgramListID, v::int32) { return v::kResultFalse; }

v::tresult Vst3Plugin::getProgramPitchName(v::ProgramListID, v::int32, v::int16, v::String128) {
  return v::kResultFalse;
}

v::UnitID Vst3Plugin::getSelectedUnit() { return v::kRootUnitId; }

v::tresult Vst3Plugin::selectUnit(v::UnitID unitId) {
  return unitId == v::kRootUnitId ? v::kResultOk : v::kInvalidArgument;
}

v::tresult Vst3Plugin::getUnitByBus(v::MediaType, v::BusDirection, v::int32, v::int32,
                                    v::UnitID* unitId) {
  if (unitId == nullptr) return v::kInvalidArgument;
  *unitId = v::kRootUnitId;
  return v::kResultOk;
}

v::tresult Vst3Plugin::setUnitProgramData(v::int32, v::int32, v::IBStream*) {
  return v::kNotImplemented;
}

// ---- The editor's gestures ------------------------------------------------------

void Vst3Plugin::beginEdit() {
  if (gestures.begin() && handler != nullptr) handler->beginEdit(desc.gain().vst2Index);
}

void Vst3Plugin::setGain(float value) {
  // Only whole decibels exist for the host: the knob's value is snapped.
  const double snapped = normalizedOfDb(dbOfNormalized(static_cast<double>(value)));
  controllerValues[kGainIndex].store(snapped, std::memory_order_relaxed);
  if (handler != nullptr) handler->performEdit(desc.gain().vst2Index, snapped);
}

void Vst3Plugin::endEdit() {
  if (gestures.end() && handler != nullptr) handler->endEdit(desc.gain().vst2Index);
}

float Vst3Plugin::getGain() const {
  return static_cast<float>(controllerValues[kGainIndex].load(std::memory_order_relaxed));
}

v::FUnknown* Vst3Plugin::unknown() noexcept { return static_cast<v::IComponent*>(this); }

void Vst3Plugin::viewGone(EditorView& gone) noexcept {
  if (view != &gone) return;
  view = nullptr;
  if (instance.isLookahead()) instance.wantMeters(false);
}

namespace {

// The Ceiling's place among the description's parameters; the Lookahead's
// editor asks only where there is one.
std::size_t ceilingIndexOf(const Description& desc) noexcept {
  const qorv::ParameterInfo* c = desc.parameterOfKind(ParameterKind::Ceiling);
  return c != nullptr ? static_cast<std::size_t>(c - desc.parameters.data()) : 0;
}

}  // namespace

void Vst3Plugin::beginCeilingEdit() {
  const qorv::ParameterInfo* c = desc.parameterOfKind(ParameterKind::Ceiling);
  if (c != nullptr && ceilingGestures.begin() && handler != nullptr)
    handler->beginEdit(c->vst2Index);
}

void Vst3Plugin::setCeiling(float value) {
  const qorv::ParameterInfo* c = desc.parameterOfKind(ParameterKind::Ceiling);
  if (c == nullptr) return;
  // The host knows the Ceiling by its settings: the knob's value is snapped.
  const double snapped =
      static_cast<double>(ceilingOfSetting(ceilingSettingOf(static_cast<double>(value))));
  controllerValues[ceilingIndexOf(desc)].store(snapped, std::memory_order_relaxed);
  if (handler != nullptr) handler->performEdit(c->vst2Index, snapped);
}

void Vst3Plugin::endCeilingEdit() {
  const qorv::ParameterInfo* c = desc.parameterOfKind(ParameterKind::Ceiling);
  if (c != nullptr && ceilingGestures.end() && handler != nullptr) handler->endEdit(c->vst2Index);
}

float Vst3Plugin::getCeiling() const {
  if (desc.parameterOfKind(ParameterKind::Ceiling) == nullptr) return 0.0f;
  return static_cast<float>(controllerValues[ceilingIndexOf(desc)].load(std::memory_order_relaxed));
}

double Vst3Plugin::getLatencyMs() const { return instance.latencyMs(); }

EditMeter Vst3Plugin::takeMeter(int channel) { return instance.takeMeter(channel); }

}  // namespace qorv::vst3
