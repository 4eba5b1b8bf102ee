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

// VST 3's form of the description's layouts: each layout by its speakers;
// the first n speakers of the default layout, which Ardour asks for on an
// n-channel track (the engine treats every channel alike, so only the count
// matters to it); and the layouts with a centre and a surround pair, with
// that pair as side speakers.
ArrangementTable makeArrangements() noexcept {
  ArrangementTable t;
  const Description& d = qorvDescription();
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

const ArrangementTable& arrangements() noexcept {
  static const ArrangementTable t = makeArrangements();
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

v::SpeakerArrangement defaultArrangement() noexcept {
  const ChannelLayout& l = qorvDescription().defaultChannelLayout();
  return arrangementOf(l, l.channels);
}

std::int32_t channelsOfArrangement(v::SpeakerArrangement arrangement) noexcept {
  const ArrangementTable& t = arrangements();
  for (std::size_t i = 0; i < t.count; ++i)
    if (t.rows[i].arrangement == arrangement) return t.rows[i].channels;
  return 0;
}

Vst3Plugin::Vst3Plugin() noexcept {
  instance.setChannels(channels);
  controllerGain.store(static_cast<double>(instance.gain()), std::memory_order_relaxed);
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

v::uint32 Vst3Plugin::getLatencySamples() { return 0; }
v::uint32 Vst3Plugin::getTailSamples() { return v::kNoTail; }

v::tresult Vst3Plugin::setupProcessing(v::ProcessSetup* setup) {
  // The engine works at any rate and block size; it cannot take 64-bit
  // samples, a rate that is no rate, or blocks its counts cannot hold.
  if (setup == nullptr || instance.isActive() || setup->symbolicSampleSize != v::kSample32 ||
      !(setup->sampleRate > 0.0) || setup->sampleRate > 1e7 || setup->maxSamplesPerBlock <= 0)
    return v::kResultFalse;
  // Without scratch memory only buffers that form a cycle lose exactness.
  instance.prepare(static_cast<std::uint32_t>(setup->maxSamplesPerBlock));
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
  Queue gain;
  Queue program;
  if (v::IParameterChanges* changes = data->inputParameterChanges) {
    const v::int32 count = changes->getParameterCount();
    for (v::int32 k = 0; k < count; ++k) {
      // A queue missing at an index the count promised ends the list, as
      // a point missing ends a queue.
      v::IParamValueQueue* q = changes->getParameterData(k);
      if (q == nullptr) break;
      const v::ParamID id = q->getParameterId();
      Queue* to = id == kGainParamId ? &gain : id == kProgramParamId ? &program : nullptr;
      // One queue per parameter and block; a second one is a host's slip.
      if (to == nullptr || to->queue != nullptr) continue;
      to->queue = q;
      to->count = std::max(q->getPointCount(), v::int32{0});
    }
  }

  BlockRunner block(instance, haveAudio ? data->inputs[0].channelBuffers32 : nullptr,
                    haveAudio ? data->outputs[0].channelBuffers32 : nullptr,
                    static_cast<std::uint32_t>(frames));
  bool moreGain = gain.load();
  bool moreProgram = program.load();
  while (moreGain || moreProgram) {
    // At one offset a program comes first, so a Gain point there wins.
    const bool takeProgram = moreProgram && (!moreGain || program.offset <= gain.offset);
    Queue& q = takeProgram ? program : gain;
    const auto at = static_cast<std::uint32_t>(q.offset);
    if (takeProgram)
      block.program(at, programOfNormalized(q.value));
    else
      block.gainDb(at, dbOfNormalized(q.value));
    ++q.next;
    if (takeProgram)
      moreProgram = program.load();
    else
      moreGain = gain.load();
  }
  block.finish();
}

// ---- IEditController ------------------------------------------------------------

v::tresult Vst3Plugin::setComponentState(v::IBStream* state) {
  BankSnapshot snapshot;
  if (state == nullptr) return v::kResultFalse;
  StreamSource source(state);
  if (!readBankState(source, snapshot)) return v::kResultFalse;
  controllerProgram = normalizedOfProgram(snapshot.current);
  controllerGainChanged(
      static_cast<double>(snapshot.gains[static_cast<std::size_t>(snapshot.current)]));
  return v::kResultOk;
}

// The controller keeps nothing of its own: all state is the component's.
v::tresult Vst3Plugin::setControllerState(v::IBStream*) { return v::kResultOk; }
v::tresult Vst3Plugin::getControllerState(v::IBStream*) { return v::kResultOk; }

v::int32 Vst3Plugin::getParameterCount() { return 2; }

v::tresult Vst3Plugin::getParameterInfo(v::int32 paramIndex, v::ParameterInfo* info) {
  if (info == nullptr || paramIndex < 0 || paramIndex > 1) return v::kInvalidArgument;
  *info = {};
  info->unitId = v::kRootUnitId;
  if (paramIndex == 0) {
    info->id = kGainParamId;
    copyUtf16(info->title, 128, "Gain");
    copyUtf16(info->shortTitle, 128, "Gain");
    copyUtf16(info->units, 128, "dB");
    info->stepCount = kMaxGainDb;
    // What a new VST 2.4 instance starts with: program 0's Gain of 0 dB.
    info->defaultNormalizedValue = 0.0;
    info->flags = v::kCanAutomate;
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
  if (id == kGainParamId)
    formatGainText(dbOfNormalized(valueNormalized), text, sizeof text);
  else if (id == kProgramParamId)
    instance.displayName(programOfNormalized(valueNormalized), text);
  else
    return v::kInvalidArgument;
  copyUtf16(string, 128, text);
  return v::kResultOk;
}

v::tresult Vst3Plugin::getParamValueByString(v::ParamID id, v::TChar* string,
                                             v::ParamValue* valueNormalized) {
  if (string == nullptr || valueNormalized == nullptr ||
      (id != kGainParamId && id != kProgramParamId))
    return v::kInvalidArgument;
  // Gain's text and the program names are ASCII; any other character makes
  // the text none of them.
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
  const std::optional<std::int32_t> db = parseGainText(text);
  if (!db) return v::kResultFalse;
  *valueNormalized = normalizedOfDb(*db);
  return v::kResultOk;
}

v::ParamValue Vst3Plugin::normalizedParamToPlain(v::ParamID id, v::ParamValue valueNormalized) {
  if (id == kGainParamId) return static_cast<double>(dbOfNormalized(valueNormalized));
  if (id == kProgramParamId) return static_cast<double>(programOfNormalized(valueNormalized));
  return valueNormalized;
}

v::ParamValue Vst3Plugin::plainParamToNormalized(v::ParamID id, v::ParamValue plainValue) {
  if (id == kGainParamId) return normalizedOfDb(gainDbOfPlain(plainValue).value_or(0));
  if (id == kProgramParamId) {
    const double steps = static_cast<double>(kNumPrograms - 1);
    return plainValue == plainValue ? normalizedOfProgram(programOfNormalized(plainValue / steps))
                                    : 0.0;
  }
  return plainValue;
}

v::ParamValue Vst3Plugin::getParamNormalized(v::ParamID id) {
  if (id == kGainParamId) return controllerGain.load(std::memory_order_relaxed);
  if (id == kProgramParamId) return controllerProgram;
  return 0.0;
}

v::tresult Vst3Plugin::setParamNormalized(v::ParamID id, v::ParamValue value) {
  if (!(value == value)) return v::kInvalidArgument;
  value = std::clamp(value, 0.0, 1.0);
  if (id == kGainParamId) {
    controllerGainChanged(value);
    return v::kResultOk;
  }
  if (id == kProgramParamId) {
    // The program's Gain becomes the controller's; the processor applies the
    // same program when the change reaches process. Nothing is sent back to
    // the host from here (a restart request inside this call hangs Ardour):
    // the run loop's next tick asks the host to re-read the values.
    const std::int32_t p = programOfNormalized(value);
    restartPending |= p != programOfNormalized(controllerProgram);
    controllerProgram = value;
    controllerGainChanged(static_cast<double>(instance.programGain(p)));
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
  // One editor at a time: the controller feeds one view its Gain.
  if (name == nullptr || std::strcmp(name, v::kEditor) != 0 || view != nullptr) return nullptr;
  view = createEditorView(*this);
  return view;
}

void Vst3Plugin::restartTick() noexcept {
  if (!restartPending || handler == nullptr) return;
  restartPending = false;
  handler->restartComponent(v::kParamValuesChanged);
}

void Vst3Plugin::controllerGainChanged(double value) noexcept {
  controllerGain.store(value, std::memory_order_relaxed);
  if (view != nullptr) view->gainChanged();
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
  if (gestures.begin() && handler != nullptr) handler->beginEdit(kGainParamId);
}

void Vst3Plugin::setGain(float value) {
  // Only whole decibels exist for the host: the knob's value is snapped.
  const double snapped = normalizedOfDb(dbOfNormalized(static_cast<double>(value)));
  controllerGain.store(snapped, std::memory_order_relaxed);
  if (handler != nullptr) handler->performEdit(kGainParamId, snapped);
}

void Vst3Plugin::endEdit() {
  if (gestures.end() && handler != nullptr) handler->endEdit(kGainParamId);
}

float Vst3Plugin::getGain() const {
  return static_cast<float>(controllerGain.load(std::memory_order_relaxed));
}

v::FUnknown* Vst3Plugin::unknown() noexcept { return static_cast<v::IComponent*>(this); }

void Vst3Plugin::viewGone(EditorView& gone) noexcept {
  if (view == &gone) view = nullptr;
}

}  // namespace qorv::vst3
