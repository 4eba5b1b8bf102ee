/*
 * Adapts the host's CLAP calls to the core's instance. The factory functions pick a description
 * and create a ClapPlugin, whose static callbacks find their object through the record passed in.
 * Host parameter events become steps and reach the engine through a BlockRunner, in process or in
 * flush. Editor changes go the other way: applied to the instance at once, queued per parameter,
 * and sent to the host by the next process or flush. A flag shared with the audio side tells the
 * main thread when the editor must be redrawn from the instance. init must come before the rest,
 * and activate before audio.
 */
#include "Plugin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "BlockRunner.h"
#include "GainDb.h"
#include "GainText.h"
#include "Parameters.h"

namespace qorv::clap {

namespace {

// The record hosts list before they create an instance, from the
// description.
clap::PluginDescriptor makeDescriptor(const Description& d) noexcept {
  // CLAP has separate fields for the home, manual and support pages; the one url fills the three
  // of them. The strings are borrowed from the description, which must outlive the record.
  return {clap::kVersion, d.clapId, d.name,        d.vendor,  d.url,
          d.url,          d.url,    d.versionText, d.comment, d.clapFeatures.data()};
}

// The factory's list: Qorv first, as it was when it was the only one.
const std::array<const Description*, 2> kDescriptions{&qorvDescription(), &lookaheadDescription()};
// Kept in the same order as kDescriptions: createPlugin uses one index for both, so a swap in one
// list alone would pair an id with the wrong engine.
const std::array<clap::PluginDescriptor, 2> kDescriptors{makeDescriptor(*kDescriptions[0]),
                                                         makeDescriptor(*kDescriptions[1])};

// A host's plain value as a step: Gain by its whole-decibel rule; the
// Ceiling's setting by the same rule (truncated after a small tolerance,
// clamped), so a stepped value reads alike for both. NaN selects nothing.
std::optional<std::int32_t> stepOfPlain(const ParameterInfo& info, double value) noexcept {
  // For a Ceiling range of 0 to 61, 60.9999995 gains the tolerance and truncates to 61, while 60.7
  // stays 60. The inner clamp brings infinities and huge values next to the range, so 1e300
  // becomes 62 and then 61. NaN has to leave before this, because it would pass through the clamps
  // and its cast to an integer is undefined.
  if (info.kind == ParameterKind::WholeDecibels) return gainDbOfPlain(value);
  if (std::isnan(value)) return std::nullopt;
  const double low = static_cast<double>(info.minimum);
  const double high = static_cast<double>(info.maximum);
  constexpr double kStepTolerance = 1e-6;
  return static_cast<std::int32_t>(
      std::clamp(std::trunc(std::clamp(value, low - 1.0, high + 1.0) + kStepTolerance), low, high));
}

// A host's stream through the core's byte interfaces: any number of bytes
// at a time; one that moves nothing or claims more than asked ends it.
struct OStreamSink final : ByteSink {
  explicit OStreamSink(const clap::OStream* stream) : stream(stream) {}
  bool write(const std::uint8_t* data, std::size_t size) noexcept override {
    // A host taking four bytes at a time gets ten bytes as 4, 4 and 2. Zero has to end the loop or
    // it would spin forever, and a count above size would wrap size around and carry data past the
    // buffer.
    while (size > 0) {
      const std::int64_t n = stream->write(stream, data, size);
      if (n <= 0 || static_cast<std::uint64_t>(n) > size) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  const clap::OStream* stream;
};

struct IStreamSource final : ByteSource {
  explicit IStreamSource(const clap::IStream* stream) : stream(stream) {}
  // One call reads one chunk. The host's answer is passed on unchanged, so short counts, the end
  // of the stream and errors are for the caller to tell apart.
  std::int64_t read(std::uint8_t* data, std::size_t capacity) noexcept override {
    return stream->read(stream, data, capacity);
  }
  const clap::IStream* stream;
};

// Cuts a long name to capacity - 1 bytes and ends it with a zero. The capacity must be at least 1,
// or the subtraction wraps around.
void copyName(char* to, std::size_t capacity, const char* from) {
  const std::size_t n = std::min(std::strlen(from), capacity - 1);
  std::memcpy(to, from, n);
  to[n] = 0;
}

// The result is cast without a check, so T must be the record type that belongs to id. Null means
// the host lacks the extension, and callers test for it before use.
template <class T>
const T* hostExtension(const clap::Host* host, const char* id) {
  return host->getExtension != nullptr ? static_cast<const T*>(host->getExtension(host, id))
                                       : nullptr;
}

// Describes the one port of a side for a given layout. Input and output both use port id 0, which
// is also the id that inPlacePair names as the partner on the other side.
void fillPort(const Layout& layout, bool isInput, clap::AudioPortInfo* info) {
  *info = {};
  info->portId = 0;
  copyName(info->name, sizeof info->name, isInput ? "Input" : "Output");
  info->flags = clap::kAudioPortIsMain;
  info->channelCount = layout.channels;
  info->portType = layout.portType;
  // The engine may run in place (Processor::process), so hosts may share buffers.
  info->inPlacePair = 0;
}

}  // namespace

std::uint32_t pluginCount() noexcept { return static_cast<std::uint32_t>(kDescriptors.size()); }

const clap::PluginDescriptor* descriptorAt(std::uint32_t index) noexcept {
  return index < kDescriptors.size() ? &kDescriptors[index] : nullptr;
}

const clap::PluginDescriptor& descriptor() noexcept { return kDescriptors[0]; }

// Null answers a missing argument, an incompatible CLAP version, an unknown id or a lack of
// memory. Otherwise the host owns the plug-in through its record and gives it up by calling the
// record's destroy. The host pointer is kept, so it must stay valid until then.
const clap::Plugin* createPlugin(const clap::Host* host, const char* pluginId) noexcept {
  if (host == nullptr || pluginId == nullptr || !clap::isCompatible(host->clapVersion))
    return nullptr;
  for (std::size_t i = 0; i < kDescriptors.size(); ++i) {
    if (std::strcmp(pluginId, kDescriptors[i].id) != 0) continue;
    auto* instance = new (std::nothrow) ClapPlugin(host, *kDescriptions[i], kDescriptors[i]);
    return instance != nullptr ? instance->record() : nullptr;
  }
  return nullptr;
}

const clap::Plugin* createPlugin(const clap::Host* host) noexcept {
  return createPlugin(host, descriptor().id);
}

// The record carries this as its plug-in data, which is how the static callbacks get back to the
// object. layout points into the object's own layouts, so the object must stay where it was
// created.
ClapPlugin::ClapPlugin(const clap::Host* host, const Description& description,
                       const clap::PluginDescriptor& descriptor) noexcept
    : plugin{&descriptor,
             this,
             &init,
             &destroy,
             &activate,
             &deactivate,
             &startProcessing,
             &stopProcessing,
             &reset,
             &process,
             &getExtension,
             &onMainThread},
      host(host),
      instance(description),
      layouts(description),
      layout(&layouts.defaultLayout()) {
  // Gives the engine the default layout's channel count, so that the ports reported before a
  // configSelect match what process expects.
  instance.setChannels(static_cast<std::int32_t>(layout->channels));
}

// A host may destroy the plug-in with its editor still open. Closing the editor here, while the
// members are still alive, lets a running drag end its gesture through them.
ClapPlugin::~ClapPlugin() { destroyEditor(); }

// ---- Life cycle ----------------------------------------------------------------

bool ClapPlugin::init(const clap::Plugin* self) {
  ClapPlugin& p = of(self);
  // Host extensions are asked for here and not in the constructor, because CLAP forbids calling
  // the host while the factory creates a plug-in.
  p.hostParams = hostExtension<clap::HostParams>(p.host, clap::kExtParams);
  p.hostLog = hostExtension<clap::HostLog>(p.host, clap::kExtLog);
  // Without a latency function in the description hostLatency is not looked up, and activate has
  // nobody to tell of a change.
  if (p.instance.description().latencyOfRate != nullptr)
    p.hostLatency = hostExtension<clap::HostLatency>(p.host, clap::kExtLatency);
  if (p.hasEditor()) p.lookUpGuiHost();
  return true;
}

void ClapPlugin::destroy(const clap::Plugin* self) { delete &of(self); }

bool ClapPlugin::activate(const clap::Plugin* self, double sampleRate, std::uint32_t minFrames,
                          std::uint32_t maxFrames) {
  ClapPlugin& p = of(self);
  // The test !(sampleRate > 0.0) also refuses NaN, which compares false with everything, and the
  // upper bound refuses infinity. A second activate without a deactivate between them is refused
  // too.
  constexpr auto kMaxFrames = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  // The engine works at any rate and block size; what it cannot take is a
  // range no block fits, or blocks its 32-bit counts cannot hold.
  if (p.instance.isActive() || !(sampleRate > 0.0) || sampleRate > 1e7 || maxFrames == 0 ||
      maxFrames > kMaxFrames || minFrames > maxFrames) {
    p.log(clap::kLogHostMisbehaving, "activate refused (sample rate or block sizes)");
    return false;
  }
  // What latency.get answered before this activation: a new rate may move
  // the lookahead's.
  const std::uint32_t latencyBefore = p.instance.latency();
  if (p.instance.isLookahead()) {
    // The lookahead is sized for the rate here; without it there is no sound.
    if (!p.instance.prepare(sampleRate, maxFrames)) {
      // This return comes before the instance is marked active, so process goes on answering with
      // an error and configSelect stays possible.
      p.log(clap::kLogError, "activate refused (no memory for the lookahead)");
      return false;
    }
  } else if (!p.instance.prepare(maxFrames)) {
    // Without scratch memory only buffers that form a cycle lose exactness.
    p.log(clap::kLogWarning, "no memory for crossed buffers; they are processed in order");
  }
  // Only now may the host be told, and it reads latency.get before it
  // starts processing.
  if (p.instance.latency() != latencyBefore && p.hostLatency != nullptr &&
      p.hostLatency->changed != nullptr)
    p.hostLatency->changed(p.host);
  // A new activation is a new stream: nothing carries over from the last.
  p.instance.activate(true);
  return true;
}

void ClapPlugin::deactivate(const clap::Plugin* self) { of(self).instance.deactivate(); }

// process needs only activation: a host that skips start_processing still
// gets its audio.
bool ClapPlugin::startProcessing(const clap::Plugin* self) { return of(self).instance.isActive(); }

// Nothing to undo: startProcessing changes no state, and the stream ends with deactivate.
void ClapPlugin::stopProcessing(const clap::Plugin*) {}

void ClapPlugin::reset(const clap::Plugin* self) {
  ClapPlugin& p = of(self);
  // Before activation there is no stream to clear; activate starts a fresh one itself.
  if (p.instance.isActive()) p.instance.resetStream();
}

// ---- Audio ---------------------------------------------------------------------

const ParameterInfo* ClapPlugin::parameterOfId(clap::id paramId) const noexcept {
  // The answer points into the description's parameter table, or is null for an unknown id.
  // pointOfEvent relies on this to turn the pointer back into an index.
  const Description& d = instance.description();
  const std::int32_t index = d.indexOfId(paramId);
  return index >= 0 ? &d.parameters[static_cast<std::size_t>(index)] : nullptr;
}

std::optional<ClapPlugin::Point> ClapPlugin::pointOfEvent(
    const clap::EventHeader* event) const noexcept {
  // Space, type and size are checked before the cast: type numbers have their meaning only within
  // the core space, and a record shorter than EventParamValue would be read past its end.
  if (event == nullptr || event->spaceId != clap::kCoreEventSpaceId ||
      event->type != clap::kEventParamValue || event->size < sizeof(clap::EventParamValue))
    return std::nullopt;
  const auto* e = reinterpret_cast<const clap::EventParamValue*>(event);
  const ParameterInfo* info = parameterOfId(e->paramId);
  if (info == nullptr) return std::nullopt;
  const std::optional<std::int32_t> step = stepOfPlain(*info, e->value);
  // NaN gives no step, so the event is skipped and the parameter keeps its value.
  if (!step) return std::nullopt;
  // The distance from the table's start is the index: the second parameter gives 1, the same
  // number that picks its queue in edits.
  const auto index = static_cast<std::uint32_t>(info - instance.description().parameters.data());
  return Point{index, *step};
}

// Routes a step to the parameter's own input on the block. offset is the frame at which it takes
// effect, 0 in flush, where there are no frames.
void ClapPlugin::apply(BlockRunner& block, const ParameterInfo& info, std::uint32_t offset,
                       std::int32_t step) noexcept {
  if (info.kind == ParameterKind::Ceiling)
    block.ceiling(offset, step);
  else
    block.gainDb(offset, step);
}

// Sends waiting editor changes, then feeds the host's parameter events to a BlockRunner at their
// times and lets finish complete the block. Missing or too narrow buffers do not stop the events
// from being applied; the error is returned only afterwards, so that automation is not lost with
// the audio.
std::int32_t ClapPlugin::process(const clap::Plugin* self, const clap::Process* process) {
  ClapPlugin& p = of(self);
  if (process == nullptr || !p.instance.isActive()) return clap::kProcessError;
  const auto channels = static_cast<std::uint32_t>(p.instance.channels());
  const clap::AudioBuffer* in = process->audioInputsCount > 0 ? process->audioInputs : nullptr;
  clap::AudioBuffer* out = process->audioOutputsCount > 0 ? process->audioOutputs : nullptr;
  // Wider buffers than the layout are accepted, narrower ones are not: the engine works on as many
  // channels as the layout has, and a missing one would be read out of bounds.
  const bool haveAudio = in != nullptr && out != nullptr && in->data32 != nullptr &&
                         out->data32 != nullptr && in->channelCount >= channels &&
                         out->channelCount >= channels;
  p.sendEdits(process->outEvents);
  BlockRunner block(p.instance, haveAudio ? in->data32 : nullptr, haveAudio ? out->data32 : nullptr,
                    process->framesCount);
  const clap::InputEvents* events = process->inEvents;
  const std::uint32_t count = events != nullptr ? events->size(events) : 0;
  // The ceiling's events are noted here in addition to what finish answers, as either one has to
  // refresh the editor. An event repeating the current ceiling counts as well.
  bool ceilingMoved = false;
  for (std::uint32_t k = 0; k < count; ++k) {
    // The host's answer may be null; pointOfEvent checks for that.
    const clap::EventHeader* event = events->get(events, k);
    if (const std::optional<Point> point = p.pointOfEvent(event)) {
      const ParameterInfo& info = p.instance.description().parameters[point->index];
      apply(block, info, event->time, point->step);
      ceilingMoved = ceilingMoved || info.kind == ParameterKind::Ceiling;
    }
  }
  if (block.finish() || ceilingMoved) p.gainChangedByHost();
  if (!haveAudio) return clap::kProcessError;
  // A set bit would tell the host that a channel holds one constant value. Clearing the mask keeps
  // a leftover from an earlier block from making it ignore the samples.
  out->constantMask = 0;
  return clap::kProcessContinue;
}

// Drains the editor's queues into the host's event list, from process or from flush; CLAP forbids
// running those two at once, so a queue has one reader at a time. Order is kept within a
// parameter: begin, values, end.
void ClapPlugin::sendEdits(const clap::OutputEvents* out) noexcept {
  if (out == nullptr) return;
  const auto& parameters = instance.description().parameters;
  for (std::size_t index = 0; index < edits.size() && index < parameters.size(); ++index) {
    EditQueue& queue = edits[index];
    const clap::id paramId = parameters[index].id;
    // An edit leaves its queue only after the host took it. If Begin is accepted and the Value
    // after it refused, the next call starts again at that Value, and no edit is lost or sent
    // twice.
    while (const Edit* edit = queue.front()) {
      bool sent = false;
      if (edit->kind == Edit::Value) {
        clap::EventParamValue e{};
        e.header = {sizeof e, 0, clap::kCoreEventSpaceId, clap::kEventParamValue,
                    clap::kEventIsLive};
        e.paramId = paramId;
        // In CLAP, -1 is the wildcard for note, port, channel and key: the value is meant for the
        // whole plug-in and not for a single voice.
        e.noteId = -1;
        e.portIndex = -1;
        e.channel = -1;
        e.key = -1;
        // db carries the parameter's step: decibels for Gain, but the setting number for the
        // Ceiling.
        e.value = static_cast<double>(edit->db);
        sent = out->tryPush(out, &e.header);
      } else {
        clap::EventParamGesture e{};
        const auto type =
            edit->kind == Edit::Begin ? clap::kEventParamGestureBegin : clap::kEventParamGestureEnd;
        e.header = {sizeof e, 0, clap::kCoreEventSpaceId, type, clap::kEventIsLive};
        e.paramId = paramId;
        sent = out->tryPush(out, &e.header);
      }
      // Returning, not just leaving this queue, skips the later parameters as well: a list that
      // refused one event is not tried again in this call.
      if (!sent) return;  // the rest goes with the next call
      queue.pop();
    }
  }
}

// Asks the main thread to redraw an open editor after a change from the host. Only the call that
// turns the flag from false to true requests a callback: if three blocks move Gain before the main
// thread runs, the host is asked once. idleEditor clears the flag and so allows the next request.
void ClapPlugin::gainChangedByHost() noexcept {
  if (!editorOpen.load(std::memory_order_relaxed)) return;
  // Release: the main thread that clears the flag then reads this Gain.
  if (!editorShowsStaleGain.exchange(true, std::memory_order_release) &&
      host->requestCallback != nullptr)
    host->requestCallback(host);
}

// The callback requested by gainChangedByHost arrives here, on the thread where the editor may be
// touched.
void ClapPlugin::onMainThread(const clap::Plugin* self) { of(self).idleEditor(); }

// ---- Extensions ----------------------------------------------------------------

const clap::PluginAudioPorts ClapPlugin::kAudioPorts{&portCount, &portGet};
// These records are constant and shared by the instances; the plug-in passed to each callback
// tells which instance is meant.
const clap::PluginAudioPortsConfig ClapPlugin::kAudioPortsConfig{&configCount, &configGet,
                                                                 &configSelect};
const clap::PluginAudioPortsConfigInfo ClapPlugin::kAudioPortsConfigInfo{&configCurrent,
                                                                         &configPortGet};
const clap::PluginSurround ClapPlugin::kSurround{&isChannelMaskSupported, &getChannelMap};
const clap::PluginParams ClapPlugin::kParams{&paramCount,  &paramInfo,   &paramValue,
                                             &valueToText, &textToValue, &flush};
const clap::PluginState ClapPlugin::kState{&stateSave, &stateLoad};
const clap::PluginLatency ClapPlugin::kLatency{&latency};
const clap::PluginTail ClapPlugin::kTail{&tail};

const void* ClapPlugin::getExtension(const clap::Plugin* self, const char* id) {
  if (id == nullptr) return nullptr;
  const auto is = [id](const char* name) { return std::strcmp(id, name) == 0; };
  if (is(clap::kExtAudioPorts)) return &kAudioPorts;
  if (is(clap::kExtAudioPortsConfig)) return &kAudioPortsConfig;
  // The draft and the final id get the same record, so hosts that know only the older name find
  // the extension too. The same goes for surround below.
  if (is(clap::kExtAudioPortsConfigInfo) || is(clap::kExtAudioPortsConfigInfoDraft))
    return &kAudioPortsConfigInfo;
  if (is(clap::kExtSurround) || is(clap::kExtSurroundDraft)) return &kSurround;
  if (is(clap::kExtParams)) return &kParams;
  if (is(clap::kExtState)) return &kState;
  if (is(clap::kExtLatency)) return &kLatency;
  if (is(clap::kExtTail)) return &kTail;
  // An id not matched so far can only be one of the editor's extensions, offered just where the
  // plug-in has an editor.
  return of(self).hasEditor() ? guiExtension(id) : nullptr;
}

// Qorv Lookahead has an editor of its own (never Qorv's knob for it),
// though its description names no LV2 UI.
bool ClapPlugin::hasEditor() const noexcept {
  return instance.description().lv2UiUri != nullptr || instance.isLookahead();
}

std::uint32_t ClapPlugin::portCount(const clap::Plugin*, bool) { return 1; }

// Describes the selected layout's port, so the answer changes after a configSelect; configPortGet
// describes a layout without selecting it.
bool ClapPlugin::portGet(const clap::Plugin* self, std::uint32_t index, bool isInput,
                         clap::AudioPortInfo* info) {
  if (index != 0 || info == nullptr) return false;
  fillPort(*of(self).layout, isInput, info);
  return true;
}

std::uint32_t ClapPlugin::configCount(const clap::Plugin* self) {
  return static_cast<std::uint32_t>(of(self).layouts.all().size());
}

bool ClapPlugin::configGet(const clap::Plugin* self, std::uint32_t index,
                           clap::AudioPortsConfig* config) {
  const std::span<const Layout> all = of(self).layouts.all();
  if (index >= all.size() || config == nullptr) return false;
  const Layout& l = all[index];
  *config = {};
  config->configId = l.configId;
  copyName(config->name, sizeof config->name, l.name);
  config->inputPortCount = 1;
  config->outputPortCount = 1;
  config->hasMainInput = true;
  config->mainInputChannelCount = l.channels;
  config->mainInputPortType = l.portType;
  config->hasMainOutput = true;
  config->mainOutputChannelCount = l.channels;
  config->mainOutputPortType = l.portType;
  return true;
}

bool ClapPlugin::configSelect(const clap::Plugin* self, clap::id configId) {
  ClapPlugin& p = of(self);
  const Layout* l = p.layouts.find(configId);
  // Refused while active, because buffers are checked against the channel count in process and the
  // stream was started with it. The host has to deactivate first.
  if (l == nullptr || p.instance.isActive()) return false;
  // The pointer for the reported ports and the engine's channel count change together; with one of
  // them left behind, the host would send buffers of the wrong width.
  p.layout = l;
  p.instance.setChannels(static_cast<std::int32_t>(l->channels));
  return true;
}

clap::id ClapPlugin::configCurrent(const clap::Plugin* self) { return of(self).layout->configId; }

// Lets a host look at a layout's ports before choosing it: the selected layout is neither used nor
// changed.
bool ClapPlugin::configPortGet(const clap::Plugin* self, clap::id configId, std::uint32_t portIndex,
                               bool isInput, clap::AudioPortInfo* info) {
  const Layout* l = of(self).layouts.find(configId);
  if (l == nullptr || portIndex != 0 || info == nullptr) return false;
  fillPort(*l, isInput, info);
  return true;
}

bool ClapPlugin::isChannelMaskSupported(const clap::Plugin* self, std::uint64_t mask) {
  return of(self).layouts.isSupportedMask(mask);
}

std::uint32_t ClapPlugin::getChannelMap(const clap::Plugin* self, bool, std::uint32_t portIndex,
                                        std::uint8_t* map, std::uint32_t capacity) {
  if (portIndex != 0 || map == nullptr) return 0;
  const Layout& l = *of(self).layout;
  // Writes no more than the caller has room for and returns the number written: a six-channel
  // layout with room for two gives 2. The map follows the selected layout and is the same for
  // input and output.
  const std::uint32_t n = std::min(capacity, l.channels);
  std::copy_n(l.map, n, map);
  return n;
}

std::uint32_t ClapPlugin::paramCount(const clap::Plugin* self) {
  return static_cast<std::uint32_t>(of(self).instance.description().parameters.size());
}

// Plain values are steps: Gain's whole decibels, the Ceiling's setting
// 0 … 61 (−6.0 … 0.0 dBTP by tenths, then Off). A host's stepped parameter
// is whole numbers, and Off has no decibel value; as settings, a host that
// maps the range onto 0 … 1 gets VST 3's normalised value, so automation
// reads alike in both.
bool ClapPlugin::paramInfo(const clap::Plugin* self, std::uint32_t index, clap::ParamInfo* info) {
  const auto& parameters = of(self).instance.description().parameters;
  if (index >= parameters.size() || info == nullptr) return false;
  const ParameterInfo& param = parameters[index];
  *info = {};
  info->paramId = param.id;
  info->flags = clap::kParamIsStepped | clap::kParamIsAutomatable;
  copyName(info->name, sizeof info->name, param.name);
  info->minValue = static_cast<double>(param.minimum);
  info->maxValue = static_cast<double>(param.maximum);
  info->defaultValue = static_cast<double>(param.defaultValue);
  return true;
}

// Answers in steps, the unit paramInfo announces: a ceiling of −1.0 dBTP reads as 50, ten tenths
// below the 60 that stands for 0.0.
bool ClapPlugin::paramValue(const clap::Plugin* self, clap::id paramId, double* value) {
  const ClapPlugin& p = of(self);
  const ParameterInfo* info = p.parameterOfId(paramId);
  if (info == nullptr || value == nullptr) return false;
  *value = static_cast<double>(info->kind == ParameterKind::Ceiling ? p.instance.ceilingSetting()
                                                                    : p.instance.gainDb());
  return true;
}

bool ClapPlugin::valueToText(const clap::Plugin* self, clap::id paramId, double value, char* text,
                             std::uint32_t size) {
  const ParameterInfo* info = of(self).parameterOfId(paramId);
  // Goes through the same rule as incoming events, so the text names the step that the value would
  // really select.
  const std::optional<std::int32_t> step =
      info != nullptr ? stepOfPlain(*info, value) : std::nullopt;
  if (!step || text == nullptr || size == 0) return false;
  if (info->kind == ParameterKind::Ceiling)
    formatCeilingText(*step, text, size, true);
  else
    formatGainText(*step, text, size);
  return true;
}

bool ClapPlugin::textToValue(const clap::Plugin* self, clap::id paramId, const char* text,
                             double* value) {
  const ParameterInfo* info = of(self).parameterOfId(paramId);
  // Must come first, since the choice of parser reads the parameter's kind. The caller's value is
  // written only after the text was understood.
  if (info == nullptr) return false;
  const std::optional<std::int32_t> step =
      info->kind == ParameterKind::Ceiling ? parseCeilingText(text) : parseGainText(text);
  if (!step || value == nullptr) return false;
  *value = static_cast<double>(*step);
  return true;
}

// Exchanges parameter changes without audio, for times when process is not running. It takes the
// host's events first and then sends the editor's waiting edits.
void ClapPlugin::flush(const clap::Plugin* self, const clap::InputEvents* in,
                       const clap::OutputEvents* out) {
  ClapPlugin& p = of(self);
  // A block of no frames with no buffers: it carries values to the instance by the same path as
  // process. Event times mean nothing here, so the steps are applied at offset 0 in the order
  // given.
  BlockRunner values(p.instance, nullptr, nullptr, 0);
  const std::uint32_t count = in != nullptr ? in->size(in) : 0;
  bool ceilingMoved = false;
  for (std::uint32_t k = 0; k < count; ++k)
    if (const std::optional<Point> point = p.pointOfEvent(in->get(in, k))) {
      const ParameterInfo& info = p.instance.description().parameters[point->index];
      apply(values, info, 0, point->step);
      ceilingMoved = ceilingMoved || info.kind == ParameterKind::Ceiling;
    }
  if (values.finish() || ceilingMoved) p.gainChangedByHost();
  p.sendEdits(out);
}

bool ClapPlugin::stateSave(const clap::Plugin* self, const clap::OStream* stream) {
  if (stream == nullptr || stream->write == nullptr) return false;
  // The sink deals with hosts that take the state in pieces; a refused write makes the save fail.
  OStreamSink sink(stream);
  return of(self).instance.saveState(sink);
}

// Restores a saved state, then brings both onlookers up to date: the editor directly and the host
// through a rescan. On failure it logs the reason and returns before either is told.
bool ClapPlugin::stateLoad(const clap::Plugin* self, const clap::IStream* stream) {
  ClapPlugin& p = of(self);
  if (stream == nullptr || stream->read == nullptr) return false;
  IStreamSource source(stream);
  bool readFailed = false;
  if (!p.instance.loadState(source, &readFailed)) {
    // A stream that failed and data that was read but not accepted get different messages, so the
    // log shows whether the host or the content was the cause.
    if (readFailed) {
      p.log(clap::kLogWarning, "the state could not be read; nothing changed");
    } else {
      char message[256];
      std::snprintf(message, sizeof message, "the state is not %s's or is damaged; nothing changed",
                    p.instance.description().name);
      p.log(clap::kLogWarning, message);
    }
    return false;
  }
  // idleEditor on the next line consumes this flag and refreshes the editor at once, without
  // waiting for a timer. Relaxed order is enough, since the same thread sets and reads it.
  p.editorShowsStaleGain.store(true, std::memory_order_relaxed);
  p.idleEditor();
  // Makes the host read the values again through paramValue; otherwise it would go on showing
  // those from before the load.
  if (p.hostParams != nullptr && p.hostParams->rescan != nullptr)
    p.hostParams->rescan(p.host, clap::kParamRescanValues);
  return true;
}

// The prepared rate's (Qorv's is 0 at every rate). The lookahead's inside
// may still change its delay: only the core knows the figure.
std::uint32_t ClapPlugin::latency(const clap::Plugin* self) { return of(self).instance.latency(); }
std::uint32_t ClapPlugin::tail(const clap::Plugin*) { return 0; }

// ---- Editor --------------------------------------------------------------------

void ClapPlugin::beginEdit() { edits[0].begin(); }

// Changes Gain from the editor. The instance gets the value directly, so the sound does not wait
// for the host, and the queue carries the same step to the host for its display and automation.
void ClapPlugin::setGain(float value) {
  // Only whole decibels exist for the host: the knob's value is snapped.
  const std::int32_t db = std::clamp(gainDbOf(value), std::int32_t{0}, kMaxGainDb);
  instance.applyGainDb(db);
  edits[0].value(db);
  // While the host is not processing, no process call would empty the queue; the request makes it
  // call flush. beginEdit makes no such request: its mark waits and goes out ahead of this value.
  if (hostParams != nullptr && hostParams->requestFlush != nullptr) hostParams->requestFlush(host);
}

// Closes the gesture behind the last value in the same queue. It needs its own request, as no
// further value may follow to carry it out.
void ClapPlugin::endEdit() {
  edits[0].end();
  if (hostParams != nullptr && hostParams->requestFlush != nullptr) hostParams->requestFlush(host);
}

// Queue 1 belongs to the second entry of the description's parameters, as sendEdits pairs queues
// and parameters by index.
void ClapPlugin::beginCeilingEdit() { edits[1].begin(); }

void ClapPlugin::setCeiling(float value) {
  // The host knows the Ceiling by its settings: the knob's value is snapped.
  const std::int32_t setting = ceilingSettingOf(static_cast<double>(value));
  instance.applyCeilingSetting(setting);
  // The setting number is queued, not the decibel value, because that is the plain value the host
  // knows for this parameter.
  edits[1].value(setting);
  if (hostParams != nullptr && hostParams->requestFlush != nullptr) hostParams->requestFlush(host);
}

void ClapPlugin::endCeilingEdit() {
  edits[1].end();
  if (hostParams != nullptr && hostParams->requestFlush != nullptr) hostParams->requestFlush(host);
}

float ClapPlugin::getCeiling() const { return instance.ceiling(); }

double ClapPlugin::getLatencyMs() const { return instance.latencyMs(); }

EditMeter ClapPlugin::takeMeter(int channel) { return instance.takeMeter(channel); }

float ClapPlugin::getGain() const { return instance.gain(); }

// Puts the plug-in's name before the message, so the two plug-ins can be told apart in a host's
// log. Does nothing when the host has no log extension. snprintf cuts a line that is longer than
// the buffer.
void ClapPlugin::log(std::int32_t severity, const char* message) const noexcept {
  if (hostLog == nullptr || hostLog->log == nullptr) return;
  char line[320];
  std::snprintf(line, sizeof line, "%s: %s", instance.description().name, message);
  hostLog->log(host, severity, line);
}

}  // namespace qorv::clap
