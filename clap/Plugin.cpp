#include "Plugin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

#include "BlockRunner.h"
#include "GainDb.h"
#include "GainText.h"

namespace qorv::clap {

namespace {

// The record hosts list before they create an instance, from the
// description.
clap::PluginDescriptor makeDescriptor() noexcept {
  const Description& d = qorvDescription();
  return {clap::kVersion, d.clapId, d.name,        d.vendor,  d.url,
          d.url,          d.url,    d.versionText, d.comment, d.clapFeatures.data()};
}

const clap::PluginDescriptor kDescriptor = makeDescriptor();

// A host's stream through the core's byte interfaces: any number of bytes
// at a time; one that moves nothing or claims more than asked ends it.
struct OStreamSink final : ByteSink {
  explicit OStreamSink(const clap::OStream* stream) : stream(stream) {}
  bool write(const std::uint8_t* data, std::size_t size) noexcept override {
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
  std::int64_t read(std::uint8_t* data, std::size_t capacity) noexcept override {
    return stream->read(stream, data, capacity);
  }
  const clap::IStream* stream;
};

void copyName(char* to, std::size_t capacity, const char* from) {
  const std::size_t n = std::min(std::strlen(from), capacity - 1);
  std::memcpy(to, from, n);
  to[n] = 0;
}

template <class T>
const T* hostExtension(const clap::Host* host, const char* id) {
  return host->getExtension != nullptr ? static_cast<const T*>(host->getExtension(host, id))
                                       : nullptr;
}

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

const clap::PluginDescriptor& descriptor() noexcept { return kDescriptor; }

const clap::Plugin* createPlugin(const clap::Host* host) noexcept {
  if (host == nullptr || !clap::isCompatible(host->clapVersion)) return nullptr;
  auto* instance = new (std::nothrow) ClapPlugin(host);
  return instance != nullptr ? instance->record() : nullptr;
}

ClapPlugin::ClapPlugin(const clap::Host* host) noexcept
    : plugin{&kDescriptor,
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
      layout(&defaultLayout()) {
  instance.setChannels(static_cast<std::int32_t>(layout->channels));
}

ClapPlugin::~ClapPlugin() { destroyEditor(); }

// ---- Life cycle ----------------------------------------------------------------

bool ClapPlugin::init(const clap::Plugin* self) {
  ClapPlugin& p = of(self);
  p.hostParams = hostExtension<clap::HostParams>(p.host, clap::kExtParams);
  p.hostLog = hostExtension<clap::HostLog>(p.host, clap::kExtLog);
  p.lookUpGuiHost();
  return true;
}

void ClapPlugin::destroy(const clap::Plugin* self) { delete &of(self); }

bool ClapPlugin::activate(const clap::Plugin* self, double sampleRate, std::uint32_t minFrames,
                          std::uint32_t maxFrames) {
  ClapPlugin& p = of(self);
  constexpr auto kMaxFrames = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  // The engine works at any rate and block size; what it cannot take is a
  // range no block fits, or blocks its 32-bit counts cannot hold.
  if (p.instance.isActive() || !(sampleRate > 0.0) || sampleRate > 1e7 || maxFrames == 0 ||
      maxFrames > kMaxFrames || minFrames > maxFrames) {
    p.log(clap::kLogHostMisbehaving, "Qorv: activate refused (sample rate or block sizes)");
    return false;
  }
  // Without scratch memory only buffers that form a cycle lose exactness.
  if (!p.instance.prepare(maxFrames))
    p.log(clap::kLogWarning, "Qorv: no memory for crossed buffers; they are processed in order");
  // A new activation is a new stream: nothing carries over from the last.
  p.instance.activate(true);
  return true;
}

void ClapPlugin::deactivate(const clap::Plugin* self) { of(self).instance.deactivate(); }

// process needs only activation: a host that skips start_processing still
// gets its audio.
bool ClapPlugin::startProcessing(const clap::Plugin* self) { return of(self).instance.isActive(); }

void ClapPlugin::stopProcessing(const clap::Plugin*) {}

void ClapPlugin::reset(const clap::Plugin* self) {
  ClapPlugin& p = of(self);
  if (p.instance.isActive()) p.instance.resetStream();
}

// ---- Audio ---------------------------------------------------------------------

std::optional<std::int32_t> ClapPlugin::gainDbOfEvent(const clap::EventHeader* event) noexcept {
  if (event == nullptr || event->spaceId != clap::kCoreEventSpaceId ||
      event->type != clap::kEventParamValue || event->size < sizeof(clap::EventParamValue))
    return std::nullopt;
  const auto* e = reinterpret_cast<const clap::EventParamValue*>(event);
  if (e->paramId != kGainParamId) return std::nullopt;
  return gainDbOfPlain(e->value);
}

std::int32_t ClapPlugin::process(const clap::Plugin* self, const clap::Process* process) {
  ClapPlugin& p = of(self);
  if (process == nullptr || !p.instance.isActive()) return clap::kProcessError;
  const auto channels = static_cast<std::uint32_t>(p.instance.channels());
  const clap::AudioBuffer* in = process->audioInputsCount > 0 ? process->audioInputs : nullptr;
  clap::AudioBuffer* out = process->audioOutputsCount > 0 ? process->audioOutputs : nullptr;
  const bool haveAudio = in != nullptr && out != nullptr && in->data32 != nullptr &&
                         out->data32 != nullptr && in->channelCount >= channels &&
                         out->channelCount >= channels;
  p.sendEdits(process->outEvents);
  BlockRunner block(p.instance, haveAudio ? in->data32 : nullptr, haveAudio ? out->data32 : nullptr,
                    process->framesCount);
  const clap::InputEvents* events = process->inEvents;
  const std::uint32_t count = events != nullptr ? events->size(events) : 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const clap::EventHeader* event = events->get(events, k);
    if (const std::optional<std::int32_t> db = gainDbOfEvent(event)) block.gainDb(event->time, *db);
  }
  if (block.finish()) p.gainChangedByHost();
  if (!haveAudio) return clap::kProcessError;
  out->constantMask = 0;
  return clap::kProcessContinue;
}

void ClapPlugin::sendEdits(const clap::OutputEvents* out) noexcept {
  if (out == nullptr) return;
  while (const Edit* edit = edits.front()) {
    bool sent = false;
    if (edit->kind == Edit::Value) {
      clap::EventParamValue e{};
      e.header = {sizeof e, 0, clap::kCoreEventSpaceId, clap::kEventParamValue, clap::kEventIsLive};
      e.paramId = kGainParamId;
      e.noteId = -1;
      e.portIndex = -1;
      e.channel = -1;
      e.key = -1;
      e.value = static_cast<double>(edit->db);
      sent = out->tryPush(out, &e.header);
    } else {
      clap::EventParamGesture e{};
      const auto type =
          edit->kind == Edit::Begin ? clap::kEventParamGestureBegin : clap::kEventParamGestureEnd;
      e.header = {sizeof e, 0, clap::kCoreEventSpaceId, type, clap::kEventIsLive};
      e.paramId = kGainParamId;
      sent = out->tryPush(out, &e.header);
    }
    if (!sent) return;  // the rest goes with the next call
    edits.pop();
  }
}

void ClapPlugin::gainChangedByHost() noexcept {
  if (!editorOpen.load(std::memory_order_relaxed)) return;
  // Release: the main thread that clears the flag then reads this Gain.
  if (!editorShowsStaleGain.exchange(true, std::memory_order_release) &&
      host->requestCallback != nullptr)
    host->requestCallback(host);
}

void ClapPlugin::onMainThread(const clap::Plugin* self) { of(self).idleEditor(); }

// ---- Extensions ----------------------------------------------------------------

const clap::PluginAudioPorts ClapPlugin::kAudioPorts{&portCount, &portGet};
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

const void* ClapPlugin::getExtension(const clap::Plugin*, const char* id) {
  if (id == nullptr) return nullptr;
  const auto is = [id](const char* name) { return std::strcmp(id, name) == 0; };
  if (is(clap::kExtAudioPorts)) return &kAudioPorts;
  if (is(clap::kExtAudioPortsConfig)) return &kAudioPortsConfig;
  if (is(clap::kExtAudioPortsConfigInfo) || is(clap::kExtAudioPortsConfigInfoDraft))
    return &kAudioPortsConfigInfo;
  if (is(clap::kExtSurround) || is(clap::kExtSurroundDraft)) return &kSurround;
  if (is(clap::kExtParams)) return &kParams;
  if (is(clap::kExtState)) return &kState;
  if (is(clap::kExtLatency)) return &kLatency;
  if (is(clap::kExtTail)) return &kTail;
  return guiExtension(id);
}

std::uint32_t ClapPlugin::portCount(const clap::Plugin*, bool) { return 1; }

bool ClapPlugin::portGet(const clap::Plugin* self, std::uint32_t index, bool isInput,
                         clap::AudioPortInfo* info) {
  if (index != 0 || info == nullptr) return false;
  fillPort(*of(self).layout, isInput, info);
  return true;
}

std::uint32_t ClapPlugin::configCount(const clap::Plugin*) {
  return static_cast<std::uint32_t>(layouts().size());
}

bool ClapPlugin::configGet(const clap::Plugin*, std::uint32_t index,
                           clap::AudioPortsConfig* config) {
  if (index >= layouts().size() || config == nullptr) return false;
  const Layout& l = layouts()[index];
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
  const Layout* l = findLayout(configId);
  if (l == nullptr || p.instance.isActive()) return false;
  p.layout = l;
  p.instance.setChannels(static_cast<std::int32_t>(l->channels));
  return true;
}

clap::id ClapPlugin::configCurrent(const clap::Plugin* self) { return of(self).layout->configId; }

bool ClapPlugin::configPortGet(const clap::Plugin*, clap::id configId, std::uint32_t portIndex,
                               bool isInput, clap::AudioPortInfo* info) {
  const Layout* l = findLayout(configId);
  if (l == nullptr || portIndex != 0 || info == nullptr) return false;
  fillPort(*l, isInput, info);
  return true;
}

bool ClapPlugin::isChannelMaskSupported(const clap::Plugin*, std::uint64_t mask) {
  return isSupportedMask(mask);
}

std::uint32_t ClapPlugin::getChannelMap(const clap::Plugin* self, bool, std::uint32_t portIndex,
                                        std::uint8_t* map, std::uint32_t capacity) {
  if (portIndex != 0 || map == nullptr) return 0;
  const Layout& l = *of(self).layout;
  const std::uint32_t n = std::min(capacity, l.channels);
  std::copy_n(l.map, n, map);
  return n;
}

std::uint32_t ClapPlugin::paramCount(const clap::Plugin*) { return 1; }

bool ClapPlugin::paramInfo(const clap::Plugin*, std::uint32_t index, clap::ParamInfo* info) {
  if (index != 0 || info == nullptr) return false;
  const ParameterInfo& gain = qorvDescription().gain();
  *info = {};
  info->paramId = gain.id;
  info->flags = clap::kParamIsStepped | clap::kParamIsAutomatable;
  copyName(info->name, sizeof info->name, gain.name);
  info->minValue = static_cast<double>(gain.minimum);
  info->maxValue = static_cast<double>(gain.maximum);
  info->defaultValue = static_cast<double>(gain.defaultValue);
  return true;
}

bool ClapPlugin::paramValue(const clap::Plugin* self, clap::id paramId, double* value) {
  if (paramId != kGainParamId || value == nullptr) return false;
  *value = static_cast<double>(of(self).instance.gainDb());
  return true;
}

bool ClapPlugin::valueToText(const clap::Plugin*, clap::id paramId, double value, char* text,
                             std::uint32_t size) {
  const std::optional<std::int32_t> db = gainDbOfPlain(value);
  if (paramId != kGainParamId || !db || text == nullptr || size == 0) return false;
  formatGainText(*db, text, size);
  return true;
}

bool ClapPlugin::textToValue(const clap::Plugin*, clap::id paramId, const char* text,
                             double* value) {
  const std::optional<std::int32_t> db = parseGainText(text);
  if (paramId != kGainParamId || !db || value == nullptr) return false;
  *value = static_cast<double>(*db);
  return true;
}

void ClapPlugin::flush(const clap::Plugin* self, const clap::InputEvents* in,
                       const clap::OutputEvents* out) {
  ClapPlugin& p = of(self);
  BlockRunner values(p.instance, nullptr, nullptr, 0);
  const std::uint32_t count = in != nullptr ? in->size(in) : 0;
  for (std::uint32_t k = 0; k < count; ++k)
    if (const std::optional<std::int32_t> db = gainDbOfEvent(in->get(in, k))) values.gainDb(0, *db);
  if (values.finish()) p.gainChangedByHost();
  p.sendEdits(out);
}

bool ClapPlugin::stateSave(const clap::Plugin* self, const clap::OStream* stream) {
  if (stream == nullptr || stream->write == nullptr) return false;
  OStreamSink sink(stream);
  return of(self).instance.saveState(sink);
}

bool ClapPlugin::stateLoad(const clap::Plugin* self, const clap::IStream* stream) {
  ClapPlugin& p = of(self);
  if (stream == nullptr || stream->read == nullptr) return false;
  IStreamSource source(stream);
  bool readFailed = false;
  if (!p.instance.loadState(source, &readFailed)) {
    p.log(clap::kLogWarning, readFailed
                                 ? "Qorv: the state could not be read; nothing changed"
                                 : "Qorv: the state is not Qorv's or is damaged; nothing changed");
    return false;
  }
  p.editorShowsStaleGain.store(true, std::memory_order_relaxed);
  p.idleEditor();
  if (p.hostParams != nullptr && p.hostParams->rescan != nullptr)
    p.hostParams->rescan(p.host, clap::kParamRescanValues);
  return true;
}

std::uint32_t ClapPlugin::latency(const clap::Plugin*) { return qorvDescription().latency; }
std::uint32_t ClapPlugin::tail(const clap::Plugin*) { return 0; }

// ---- Editor --------------------------------------------------------------------

void ClapPlugin::beginEdit() { edits.begin(); }

void ClapPlugin::setGain(float value) {
  // Only whole decibels exist for the host: the knob's value is snapped.
  const std::int32_t db = std::clamp(gainDbOf(value), std::int32_t{0}, kMaxGainDb);
  instance.applyGainDb(db);
  edits.value(db);
  if (hostParams != nullptr && hostParams->requestFlush != nullptr) hostParams->requestFlush(host);
}

void ClapPlugin::endEdit() {
  edits.end();
  if (hostParams != nullptr && hostParams->requestFlush != nullptr) hostParams->requestFlush(host);
}

float ClapPlugin::getGain() const { return instance.gain(); }

void ClapPlugin::log(std::int32_t severity, const char* message) const noexcept {
  if (hostLog != nullptr && hostLog->log != nullptr) hostLog->log(host, severity, message);
}

}  // namespace qorv::clap
