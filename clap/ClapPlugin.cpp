/*
 * Answers the host's calls for one plugin instance, from activation and audio to layouts, the Gain
 * parameter and saved state. Static callbacks recover the instance from the host's record and work
 * on its processor, which holds the live Gain. Host changes arrive as events in process or flush
 * and raise a flag that the main thread turns into an editor redraw. Editor changes act on the
 * processor at once and wait in a queue until process or flush reports them to the host. The
 * layout can change only while the instance is inactive, so the channel count is fixed during
 * audio.
 */
#include "ClapPlugin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

#include "BankState.h"
#include "GainDb.h"
#include "GainText.h"

namespace qorv::clapfmt {

namespace {

// Hosts read up to the null entry, so it has to stay last.
constexpr const char* kFeatures[] = {"audio-effect", "limiter", "mastering", "surround", nullptr};

// Static storage: every instance's record keeps a pointer to it.
constexpr clap::PluginDescriptor kDescriptor{
    clap::kVersion,
    "com.tellvane.qorv",
    "Qorv",
    "Tellvane",
    "",
    "",
    "",
    QORV_VERSION,
    "Volume maximizer for 5.1 surround",
    kFeatures,
};

// Cuts a name that is too long and still terminates it: "Input" into 4 bytes becomes "Inp". The
// capacity must be at least 1, or capacity - 1 wraps around and the copy runs past the buffer.
void copyName(char* to, std::size_t capacity, const char* from) {
  const std::size_t n = std::min(std::strlen(from), capacity - 1);
  std::memcpy(to, from, n);
  to[n] = 0;
}

// The cast is unchecked, so T must be the record type that belongs to id. The result may be null,
// and callers keep it and test it before use.
template <class T>
const T* hostExtension(const clap::Host* host, const char* id) {
  return host->getExtension != nullptr ? static_cast<const T*>(host->getExtension(host, id))
                                       : nullptr;
}

// Input and output differ only in name: both get the same channel count and port type from the
// layout.
void fillPort(const Layout& layout, bool isInput, clap::AudioPortInfo* info) {
  *info = {};
  // Ids need to be unique only within a direction, so both ports can be 0, and inPlacePair below
  // names the opposite port by that same id.
  info->portId = 0;
  copyName(info->name, sizeof info->name, isInput ? "Input" : "Output");
  info->flags = clap::kAudioPortIsMain;
  info->channelCount = layout.channels;
  info->portType = layout.portType;
  // The engine may run in place (Processor::process), so hosts may share buffers.
  info->inPlacePair = 0;
}

// The stream calls move any number of bytes at a time; a stream that moves
// nothing, claims more than asked or fails ends the transfer.
bool writeAll(const clap::OStream* stream, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const std::int64_t n = stream->write(stream, data, size);
    // A zero would make the loop spin for ever, and a count above size would wrap the subtraction
    // below. Partial writes are normal: 10 bytes may go as 4, 4 and 2.
    if (n <= 0 || static_cast<std::uint64_t>(n) > size) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads to the end of the stream, at most capacity bytes; -1 on a failure,
// capacity + 1 when the stream holds more.
std::int64_t readAll(const clap::IStream* stream, std::uint8_t* data, std::size_t capacity) {
  // Once the buffer is full, one more byte is asked for, into extra, to tell an exact fit from a
  // longer stream. With capacity 8, reads of 5 and 3 fill it; a following 0 returns 8, while a
  // ninth byte returns 9.
  std::size_t total = 0;
  std::uint8_t extra = 0;
  for (;;) {
    const bool full = total == capacity;
    std::uint8_t* at = full ? &extra : data + total;
    const std::uint64_t want = full ? 1 : capacity - total;
    const std::int64_t n = stream->read(stream, at, want);
    if (n == 0) return static_cast<std::int64_t>(total);
    // Checked before total grows, so total never passes capacity and capacity - total cannot wrap.
    if (n < 0 || static_cast<std::uint64_t>(n) > want) return -1;
    if (full) return static_cast<std::int64_t>(capacity) + 1;
    total += static_cast<std::size_t>(n);
  }
}

}  // namespace

const clap::PluginDescriptor& descriptor() noexcept { return kDescriptor; }

// The host receives the record inside the new instance and owns it until it calls destroy. A null
// result means no host, an incompatible version or no memory. The host's extensions are not asked
// for here but in init.
const clap::Plugin* createPlugin(const clap::Host* host) noexcept {
  if (host == nullptr || !clap::isCompatible(host->clapVersion)) return nullptr;
  auto* instance = new (std::nothrow) ClapPlugin(host);
  return instance != nullptr ? instance->record() : nullptr;
}

// The record stores this object's own address, so an instance must never be copied or moved.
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
  // The processor keeps its own channel count; setting it here makes it agree with layout before
  // any configuration is selected.
  processor.setChannelsInUse(static_cast<std::int32_t>(layout->channels));
  processor.setGain(programs[0].gain.load(std::memory_order_relaxed));
}

// Covers a host that destroys the plugin with its editor still open. It has to happen in the body,
// while the members are alive: closing during a drag still calls endEdit, which uses the edit
// queue and the host pointers.
ClapPlugin::~ClapPlugin() { destroyEditor(); }

// ---- Life cycle ----------------------------------------------------------------

bool ClapPlugin::init(const clap::Plugin* self) {
  // The lookups may leave null pointers. That is no failure: each use tests them, and the plugin
  // runs without those services.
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
  // The engine counts frames in std::int32_t. The sample rate test below is written as a negation
  // so that NaN is refused along with zero and negative rates.
  constexpr auto kMaxFrames = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  // The engine works at any rate and block size; what it cannot take is a
  // range no block fits, or blocks its 32-bit counts cannot hold.
  if (p.active.load() || !(sampleRate > 0.0) || sampleRate > 1e7 || maxFrames == 0 ||
      maxFrames > kMaxFrames || minFrames > maxFrames) {
    p.log(clap::kLogHostMisbehaving, "Qorv: activate refused (sample rate or block sizes)");
    return false;
  }
  // A new activation is a new stream: nothing carries over from the last.
  p.processor.resetState();
  // Set last, after the reset: from here on process accepts blocks and configSelect refuses
  // changes.
  p.active.store(true);
  return true;
}

void ClapPlugin::deactivate(const clap::Plugin* self) { of(self).active.store(false); }

// process needs only activation: a host that skips start_processing still
// gets its audio.
bool ClapPlugin::startProcessing(const clap::Plugin* self) {
  return of(self).active.load(std::memory_order_relaxed);
}

void ClapPlugin::stopProcessing(const clap::Plugin*) {}

void ClapPlugin::reset(const clap::Plugin* self) {
  // While inactive there is nothing to do, as activate resets the state anyway.
  ClapPlugin& p = of(self);
  if (p.active.load(std::memory_order_relaxed)) p.processor.resetState();
}

// ---- Audio ---------------------------------------------------------------------

bool ClapPlugin::applyGainEvent(const clap::EventHeader* event, std::int32_t& db) noexcept {
  // Returns true only if the event moves Gain to another whole decibel, and then updates db;
  // otherwise db is untouched. The size test must come before the cast, or a short record would be
  // read past its end.
  if (event == nullptr || event->spaceId != clap::kCoreEventSpaceId ||
      event->type != clap::kEventParamValue || event->size < sizeof(clap::EventParamValue))
    return false;
  const auto* e = reinterpret_cast<const clap::EventParamValue*>(event);
  // Hosts repeat the value they hold: one comparison settles most events.
  if (e->paramId != kGainParamId || e->value == static_cast<double>(db)) return false;
  // An empty result means the value is no usable Gain, and the event is dropped.
  const std::optional<std::int32_t> next = gainDbOfPlain(e->value);
  if (!next || *next == db) return false;
  db = *next;
  return true;
}

// Queued edits go out first, then the events are walked in order, running the audio up to each
// Gain change, and the rest of the block follows. Parameter traffic is handled even when the
// buffers are unusable; only the return value reports that.
std::int32_t ClapPlugin::process(const clap::Plugin* self, const clap::Process* process) {
  ClapPlugin& p = of(self);
  if (process == nullptr || !p.active.load(std::memory_order_relaxed)) return clap::kProcessError;

  const std::int32_t channels = p.processor.channelsInUse();
  // Clamped because the engine takes a signed 32-bit frame count.
  const std::uint32_t frames = std::min<std::uint32_t>(
      process->framesCount, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()));
  const clap::AudioBuffer* in = process->audioInputsCount > 0 ? process->audioInputs : nullptr;
  clap::AudioBuffer* out = process->audioOutputsCount > 0 ? process->audioOutputs : nullptr;
  // Only 32-bit buffers with at least the selected number of channels will do. Channels beyond
  // that number are left alone.
  const bool haveAudio = in != nullptr && out != nullptr && in->data32 != nullptr &&
                         out->data32 != nullptr &&
                         in->channelCount >= static_cast<std::uint32_t>(channels) &&
                         out->channelCount >= static_cast<std::uint32_t>(channels);

  p.sendEdits(process->outEvents);

  // Where Gain's whole-decibel value changes, the block is run as two engine
  // blocks split there; an event that keeps the value splits nothing.
  std::array<const float*, kMaxChannels> inputs{};
  std::array<float*, kMaxChannels> outputs{};
  std::uint32_t done = 0;
  // Runs the engine from done up to end and moves done along. An end at or before done runs
  // nothing, which covers an event at frame 0, several events at one frame and events out of
  // order.
  const auto runTo = [&](std::uint32_t end) {
    if (!haveAudio || end <= done) return;
    for (std::int32_t c = 0; c < channels; ++c) {
      const float* i = in->data32[c];
      float* o = out->data32[c];
      // A null channel stays null rather than becoming a null pointer plus an offset.
      inputs[static_cast<std::size_t>(c)] = i != nullptr ? i + done : nullptr;
      outputs[static_cast<std::size_t>(c)] = o != nullptr ? o + done : nullptr;
    }
    p.processor.process(inputs.data(), outputs.data(), channels,
                        static_cast<std::int32_t>(end - done));
    done = end;
  };

  // Starts from the live Gain, so an edit made since the last block is what the events are
  // compared with.
  std::int32_t db = gainDbOf(p.processor.getGain());
  bool changed = false;
  const clap::InputEvents* events = process->inEvents;
  const std::uint32_t count = events != nullptr ? events->size(events) : 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const clap::EventHeader* event = events->get(events, k);
    if (!p.applyGainEvent(event, db)) continue;
    // Offsets beyond the block act at its end; late ones where the last split was.
    runTo(std::min(event->time, frames));
    // Only now, after the earlier frames have run with the old value. In a block of 512 frames
    // with changes at 100 and 700, frames 0 to 99 use the old Gain and 100 to 511 the first new
    // one; the second is set after frame 511 and is heard from the next block.
    p.processor.setGain(gainOfDb(db));
    changed = true;
  }
  // Runs what follows the last change, or the whole block when there was none.
  runTo(frames);
  if (changed) p.gainChangedByHost();
  if (!haveAudio) return clap::kProcessError;
  // Clears whatever the host left there, so no output channel is declared constant.
  out->constantMask = 0;
  return clap::kProcessContinue;
}

void ClapPlugin::sendEdits(const clap::OutputEvents* out) noexcept {
  if (out == nullptr) return;
  // An edit is only looked at here and leaves the queue after the host has accepted it. A full
  // output list therefore loses nothing and keeps begin, value and end in order.
  while (const Edit* edit = edits.front()) {
    bool sent = false;
    if (edit->kind == Edit::Value) {
      clap::EventParamValue e{};
      e.header = {sizeof e, 0, clap::kCoreEventSpaceId, clap::kEventParamValue, clap::kEventIsLive};
      e.paramId = kGainParamId;
      // In CLAP, -1 is the wildcard: the value applies to the whole plugin, not to a single note,
      // port, channel or key.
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
  // With no editor open there is nobody to tell, and the host is not bothered with a callback.
  if (!editorOpen.load(std::memory_order_relaxed)) return;
  // Release: the main thread that clears the flag then reads this Gain.
  if (!editorShowsStaleGain.exchange(true, std::memory_order_release) &&
      host->requestCallback != nullptr)
    host->requestCallback(host);
}

// Answers the callback asked for in gainChangedByHost; idleEditor clears the flag, which allows
// the next request.
void ClapPlugin::onMainThread(const clap::Plugin* self) { of(self).idleEditor(); }

// ---- Extensions ----------------------------------------------------------------

const clap::PluginAudioPorts ClapPlugin::kAudioPorts{&portCount, &portGet};
// These tables hold no instance data, so all instances share them and the host may keep the
// pointers.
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
  // The draft id gets the same record as the final one, for hosts that ask only under the older
  // name.
  if (is(clap::kExtAudioPortsConfigInfo) || is(clap::kExtAudioPortsConfigInfoDraft))
    return &kAudioPortsConfigInfo;
  if (is(clap::kExtSurround) || is(clap::kExtSurroundDraft)) return &kSurround;
  if (is(clap::kExtParams)) return &kParams;
  if (is(clap::kExtState)) return &kState;
  if (is(clap::kExtLatency)) return &kLatency;
  if (is(clap::kExtTail)) return &kTail;
  // Ids unknown here go on to the editor's part, which returns null for what it does not offer
  // either.
  return guiExtension(id);
}

std::uint32_t ClapPlugin::portCount(const clap::Plugin*, bool) { return 1; }

bool ClapPlugin::portGet(const clap::Plugin* self, std::uint32_t index, bool isInput,
                         clap::AudioPortInfo* info) {
  if (index != 0 || info == nullptr) return false;
  // Describes the selected layout, so the answer changes after configSelect.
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

// Refused while active, since process relies on a fixed channel count. The layout and the
// processor's count must change together: ports are described from the first, audio runs by the
// second.
bool ClapPlugin::configSelect(const clap::Plugin* self, clap::id configId) {
  ClapPlugin& p = of(self);
  const Layout* l = findLayout(configId);
  if (l == nullptr || p.active.load()) return false;
  p.layout = l;
  p.processor.setChannelsInUse(static_cast<std::int32_t>(l->channels));
  return true;
}

clap::id ClapPlugin::configCurrent(const clap::Plugin* self) { return of(self).layout->configId; }

// Describes a configuration by its id without selecting it, unlike portGet.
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
  // A map that is too small gets the leading channels only, and the returned count says how many
  // were written. Both directions share one map.
  const std::uint32_t n = std::min(capacity, l.channels);
  std::copy_n(l.map, n, map);
  return n;
}

std::uint32_t ClapPlugin::paramCount(const clap::Plugin*) { return 1; }

bool ClapPlugin::paramInfo(const clap::Plugin*, std::uint32_t index, clap::ParamInfo* info) {
  if (index != 0 || info == nullptr) return false;
  *info = {};
  info->paramId = kGainParamId;
  // Stepped, because Gain exists for the host only in whole decibels; the range below is in plain
  // decibels too.
  info->flags = clap::kParamIsStepped | clap::kParamIsAutomatable;
  copyName(info->name, sizeof info->name, "Gain");
  info->minValue = 0.0;
  info->maxValue = static_cast<double>(kMaxGainDb);
  // What a new VST 2.4 instance starts with: program 0's Gain of 0 dB.
  info->defaultValue = 0.0;
  return true;
}

bool ClapPlugin::paramValue(const clap::Plugin* self, clap::id paramId, double* value) {
  if (paramId != kGainParamId || value == nullptr) return false;
  *value = static_cast<double>(gainDbOf(of(self).processor.getGain()));
  return true;
}

bool ClapPlugin::valueToText(const clap::Plugin*, clap::id paramId, double value, char* text,
                             std::uint32_t size) {
  // The text shows the whole decibel that the value maps to, the same conversion as for incoming
  // events, so display and effect agree.
  const std::optional<std::int32_t> db = gainDbOfPlain(value);
  if (paramId != kGainParamId || !db || text == nullptr || size == 0) return false;
  formatGainText(*db, text, size);
  return true;
}

bool ClapPlugin::textToValue(const clap::Plugin*, clap::id paramId, const char* text,
                             double* value) {
  // Gives back whole decibels; on a refusal the host's value is not written.
  const std::optional<std::int32_t> db = parseGainText(text);
  if (paramId != kGainParamId || !db || value == nullptr) return false;
  *value = static_cast<double>(*db);
  return true;
}

// Does the parameter work of process when there is no audio to carry it. With no frames to split,
// only the final value is set: events for 3 and then 5 dB set Gain once, to 5.
void ClapPlugin::flush(const clap::Plugin* self, const clap::InputEvents* in,
                       const clap::OutputEvents* out) {
  ClapPlugin& p = of(self);
  std::int32_t db = gainDbOf(p.processor.getGain());
  bool changed = false;
  const std::uint32_t count = in != nullptr ? in->size(in) : 0;
  // The compound assignment calls applyGainEvent for every event; a short-circuiting || would stop
  // looking after the first change.
  for (std::uint32_t k = 0; k < count; ++k) changed |= p.applyGainEvent(in->get(in, k), db);
  if (changed) {
    p.processor.setGain(gainOfDb(db));
    p.gainChangedByHost();
  }
  p.sendEdits(out);
}

bool ClapPlugin::stateSave(const clap::Plugin* self, const clap::OStream* stream) {
  ClapPlugin& p = of(self);
  if (stream == nullptr || stream->write == nullptr) return false;
  // The snapshot takes the programs, the current program's index and the processor's live state
  // together, and is encoded before a byte is written.
  const auto bytes = encodeBankState(takeSnapshot(p.programs, p.currentProgram, p.processor));
  return writeAll(stream, bytes.data(), bytes.size());
}

bool ClapPlugin::stateLoad(const clap::Plugin* self, const clap::IStream* stream) {
  ClapPlugin& p = of(self);
  if (stream == nullptr || stream->read == nullptr) return false;
  std::array<std::uint8_t, kBankStateSize> bytes{};
  // A state has exactly one size. A shorter stream, a longer one (size + 1) and a failed read (-1)
  // all miss it, and decoding is then not tried.
  const std::int64_t n = readAll(stream, bytes.data(), bytes.size());
  BankSnapshot snapshot;
  if (n != static_cast<std::int64_t>(bytes.size()) || !decodeBankState(bytes, snapshot)) {
    p.log(clap::kLogWarning, n < 0
                                 ? "Qorv: the state could not be read; nothing changed"
                                 : "Qorv: the state is not Qorv's or is damaged; nothing changed");
    return false;
  }
  // Reached only with a fully decoded snapshot, so a bad stream leaves the programs and Gain as
  // they were.
  applySnapshot(snapshot, p.programs, p.processor);
  p.currentProgram = snapshot.current;
  // No callback is requested: idleEditor runs right below and takes the flag, updating the editor
  // if there is one.
  p.editorShowsStaleGain.store(true, std::memory_order_relaxed);
  p.idleEditor();
  // The host's copy of the value is now out of date; this asks it to read the parameter again.
  if (p.hostParams != nullptr && p.hostParams->rescan != nullptr)
    p.hostParams->rescan(p.host, clap::kParamRescanValues);
  return true;
}

std::uint32_t ClapPlugin::latency(const clap::Plugin*) { return 0; }
std::uint32_t ClapPlugin::tail(const clap::Plugin*) { return 0; }

// ---- Editor --------------------------------------------------------------------

void ClapPlugin::beginEdit() { edits.begin(); }

void ClapPlugin::setGain(float value) {
  // Only whole decibels exist for the host: the knob's value is snapped.
  const std::int32_t db = std::clamp(gainDbOf(value), std::int32_t{0}, kMaxGainDb);
  // Acts at once, before the host hears of it, so the sound and getGain follow the knob without
  // waiting for the queue.
  processor.setGain(gainOfDb(db));
  edits.value(db);
  // Without processing, no process call would empty the queue, so a flush is requested. beginEdit
  // requests none: its entry leaves with the next flush or block.
  if (hostParams != nullptr && hostParams->requestFlush != nullptr) hostParams->requestFlush(host);
}

void ClapPlugin::endEdit() {
  // The end is queued behind the values of the same drag, so the host sees the gesture close after
  // the last of them.
  edits.end();
  if (hostParams != nullptr && hostParams->requestFlush != nullptr) hostParams->requestFlush(host);
}

float ClapPlugin::getGain() const { return processor.getGain(); }

void ClapPlugin::log(std::int32_t severity, const char* message) const noexcept {
  // Silent when the host offers no log, and before init has looked for one.
  if (hostLog != nullptr && hostLog->log != nullptr) hostLog->log(host, severity, message);
}

}  // namespace qorv::clapfmt
