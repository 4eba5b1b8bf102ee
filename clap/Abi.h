// The CLAP binary interface as hosts speak it: records, ids and constants,
// written from the published layout. Every size and offset that a host relies
// on is checked below (they are the same on x86-64 Linux and 64-bit Windows),
// so a layout slip fails the build instead of calling the wrong function.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qorv::clap {

using id = std::uint32_t;
// The largest 32-bit value stands for no id, so 0 remains an ordinary id and must not be tested
// for as if it meant none.
constexpr id kInvalidId = 0xFFFFFFFFu;
// Part of the binary layout, not a tunable limit: changing it moves the fields after name in
// AudioPortInfo, AudioPortsConfig and ParamInfo. The terminating null counts, so a name holds at
// most 255 bytes of text.
constexpr std::size_t kNameSize = 256;
constexpr std::size_t kPathSize = 1024;

// Twelve bytes with 4-byte alignment. Where a pointer follows, as in PluginEntry, PluginDescriptor
// and Host, four bytes of padding put that pointer at offset 16.
struct Version {
  std::uint32_t major;
  std::uint32_t minor;
  std::uint32_t revision;
};
// What this code was written for; hosts only require major >= 1.
constexpr Version kVersion{1, 2, 10};
// Minor and revision play no part: 1.0.0 passes although kVersion is newer, and 0.26.0 fails.
constexpr bool isCompatible(const Version& v) noexcept { return v.major >= 1; }

// Entry.cpp fills this record by position, so the order of the fields matters to that initializer
// as well as to the host.
struct PluginEntry {
  Version clapVersion;
  bool (*init)(const char* pluginPath);
  void (*deinit)();
  // The result is untyped: the caller casts it to the record that the id names, so each id must
  // lead to exactly its own record type. Here entryGetFactory gives null for an unknown id, a null
  // id, or while the init count is zero.
  const void* (*getFactory)(const char* factoryId);
};

// Declared ahead because the factory takes and returns pointers to both before their layouts are
// given.
struct Host;
struct Plugin;

// The strings are held by pointer, so whoever fills the record must keep them alive as long as a
// host may read it. The member id hides the type of the same name, but only inside this struct.
struct PluginDescriptor {
  Version clapVersion;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manualUrl;
  const char* supportUrl;
  const char* version;
  const char* description;
  const char* const* features;  // ended by a null pointer
};

// Compared by content with strcmp in entryGetFactory, since the host passes its own copy of the
// text and the addresses differ.
constexpr char kPluginFactoryId[] = "clap.plugin-factory";

struct PluginFactory {
  std::uint32_t (*getPluginCount)(const PluginFactory* self);
  const PluginDescriptor* (*getPluginDescriptor)(const PluginFactory* self, std::uint32_t index);
  // Null means that no instance was made; factoryCreate answers so while the init count is zero.
  const Plugin* (*createPlugin)(const PluginFactory* self, const Host* host, const char* pluginId);
};

struct Process;

// Twelve slots of 8 bytes, 96 in all. The host calls by offset, so a slot inserted or moved would
// make it call a different function with the wrong arguments.
struct Plugin {
  const PluginDescriptor* desc;
  // The plug-in's own pointer, which the host leaves alone. The callbacks are plain functions that
  // receive just self, so this is their way back to the instance behind it.
  void* pluginData;
  bool (*init)(const Plugin* self);
  void (*destroy)(const Plugin* self);
  bool (*activate)(const Plugin* self, double sampleRate, std::uint32_t minFramesCount,
                   std::uint32_t maxFramesCount);
  void (*deactivate)(const Plugin* self);
  bool (*startProcessing)(const Plugin* self);
  void (*stopProcessing)(const Plugin* self);
  void (*reset)(const Plugin* self);
  // Returns a plain int32 rather than ProcessStatus; the enum has the same underlying type, so its
  // values convert without a cast.
  std::int32_t (*process)(const Plugin* self, const Process* process);
  // As with getFactory, the id decides the type of the record behind the pointer, and null says
  // that the extension is not supported.
  const void* (*getExtension)(const Plugin* self, const char* id);
  void (*onMainThread)(const Plugin* self);
};

// The counterpart of Plugin, owned by the host. Its functions need this same pointer as self, so
// the plug-in has to keep the pointer and not a copy of the record.
struct Host {
  Version clapVersion;
  void* hostData;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void* (*getExtension)(const Host* self, const char* extensionId);
  void (*requestRestart)(const Host* self);
  void (*requestProcess)(const Host* self);
  // The host answers later by calling Plugin::onMainThread, which lets another thread hand work to
  // the main thread.
  void (*requestCallback)(const Host* self);
};

// ---- Processing ----------------------------------------------------------

struct EventHeader {
  // For example 56 for an EventParamValue and 20 for an EventParamGesture, not the 16 of the
  // header alone.
  std::uint32_t size;  // the whole event, this header included
  std::uint32_t time;  // sample offset within the block
  // Type numbers mean something only within their space, so compare this with kCoreEventSpaceId
  // before reading type as an EventType.
  std::uint16_t spaceId;
  std::uint16_t type;
  std::uint32_t flags;
};

constexpr std::uint16_t kCoreEventSpaceId = 0;
constexpr std::uint32_t kEventIsLive = 1u << 0;
constexpr std::uint32_t kEventDontRecord = 1u << 1;

// The underlying type matches EventHeader::type, so a value fits that field without narrowing.
enum EventType : std::uint16_t {
  kEventNoteOn = 0,
  kEventNoteOff = 1,
  kEventNoteChoke = 2,
  kEventNoteEnd = 3,
  kEventNoteExpression = 4,
  kEventParamValue = 5,
  kEventParamMod = 6,
  kEventParamGestureBegin = 7,
  kEventParamGestureEnd = 8,
  kEventTransport = 9,
  kEventMidi = 10,
  kEventMidiSysex = 11,
  kEventMidi2 = 12,
};

// Types 5 (the new plain value) and 6 (an amount added to it).
struct EventParamValue {
  // The header must stay first: event lists pass an EventHeader pointer, and casting it to the
  // full event works because both start at the same address.
  EventHeader header;
  id paramId;
  // The pointer that the plug-in gave out in ParamInfo::cookie for this parameter, handed back to
  // spare a lookup by id.
  void* cookie;
  // The note fields from here to key are signed so that -1 can stand for any; a value for the
  // whole parameter has -1 in all four.
  std::int32_t noteId;
  std::int16_t portIndex;
  std::int16_t channel;
  std::int16_t key;
  // The key ends at byte 42 and a double needs 8-byte alignment, so six bytes of padding put this
  // at 48 and the event comes to 56.
  double value;
};

// Types 7 and 8.
struct EventParamGesture {
  // With no 8-byte field the event ends at 20, well short of an EventParamValue, so check type
  // before choosing the cast.
  EventHeader header;
  id paramId;
};

// Positions in beats and seconds are fixed-point integers, not whole units, while tempo is a
// double. The flags member here is separate from header.flags and tells which of the other fields
// hold something.
struct EventTransport {
  EventHeader header;
  std::uint32_t flags;
  std::int64_t songPosBeats;
  std::int64_t songPosSeconds;
  double tempo;
  double tempoInc;
  std::int64_t loopStartBeats;
  std::int64_t loopEndBeats;
  std::int64_t loopStartSeconds;
  std::int64_t loopEndSeconds;
  std::int64_t barStart;
  std::int32_t barNumber;
  std::uint16_t tsigNum;
  std::uint16_t tsigDenom;
};

// The list belongs to the host and ctx is its private pointer. Valid indices run from 0 to size -
// 1, and events come in order of time.
struct InputEvents {
  void* ctx;
  std::uint32_t (*size)(const InputEvents* self);
  const EventHeader* (*get)(const InputEvents* self, std::uint32_t index);
};

struct OutputEvents {
  void* ctx;
  // False means the event was not taken. EditQueue suits this: front() leaves the edit in place,
  // so a caller can pop() after a successful push and try again later otherwise.
  bool (*tryPush)(const OutputEvents* self, const EventHeader* event);
};

// Channels are separate arrays, not interleaved: data32[1][10] is frame 10 of the second channel.
// The 64-bit form lives in data64.
struct AudioBuffer {
  float** data32;
  double** data64;
  std::uint32_t channelCount;
  std::uint32_t latency;
  // Bit n speaks for channel n and says that all its samples in the block are equal; 0x3 marks
  // both channels of a stereo buffer. It is a hint, and the samples must still be filled in.
  std::uint64_t constantMask;
};

// Inputs are const, but the output records are not: the plug-in writes the samples and also each
// buffer's constantMask.
struct Process {
  std::int64_t steadyTime;
  std::uint32_t framesCount;
  // Null when the host has no transport to report, so test it before reading tempo or position.
  const EventTransport* transport;
  const AudioBuffer* audioInputs;
  AudioBuffer* audioOutputs;
  std::uint32_t audioInputsCount;
  std::uint32_t audioOutputsCount;
  const InputEvents* inEvents;
  const OutputEvents* outEvents;
};

// Error is zero, so a status left zero-initialized reports a failure and not a request to
// continue.
enum ProcessStatus : std::int32_t {
  kProcessError = 0,
  kProcessContinue = 1,
  kProcessContinueIfNotQuiet = 2,
  kProcessTail = 3,
  kProcessSleep = 4,
};

// ---- Extension ids ---------------------------------------------------------

constexpr char kExtAudioPorts[] = "clap.audio-ports";
constexpr char kExtAudioPortsConfig[] = "clap.audio-ports-config";
constexpr char kExtAudioPortsConfigInfo[] = "clap.audio-ports-config-info/1";
// An earlier spelling of the id above. Ids are matched as whole strings, so a lookup that knows
// one spelling misses a caller that asks for the other.
constexpr char kExtAudioPortsConfigInfoDraft[] = "clap.audio-ports-config-info/draft-0";
constexpr char kExtSurround[] = "clap.surround/4";
// Here the draft mark stands before the slash, unlike the audio-ports-config-info draft, so
// neither id can be built from the other's pattern.
constexpr char kExtSurroundDraft[] = "clap.surround.draft/4";
constexpr char kExtParams[] = "clap.params";
constexpr char kExtState[] = "clap.state";
constexpr char kExtLatency[] = "clap.latency";
constexpr char kExtTail[] = "clap.tail";
constexpr char kExtGui[] = "clap.gui";
constexpr char kExtTimerSupport[] = "clap.timer-support";
constexpr char kExtPosixFdSupport[] = "clap.posix-fd-support";
constexpr char kExtThreadCheck[] = "clap.thread-check";
constexpr char kExtLog[] = "clap.log";

// ---- Audio ports -------------------------------------------------------------

constexpr std::uint32_t kAudioPortIsMain = 1u << 0;
// These texts go out through AudioPortInfo::portType and the port type fields of AudioPortsConfig.
// They have static storage, so the pointers stay valid while the library is loaded.
constexpr char kPortMono[] = "mono";
constexpr char kPortStereo[] = "stereo";
constexpr char kPortSurround[] = "surround";

// The caller supplies the memory and the plug-in fills it. The channel count ends at 268, so four
// bytes of padding precede portType at 272; the last id ends at 284 and the size rounds up to 288.
struct AudioPortInfo {
  id portId;
  char name[kNameSize];
  std::uint32_t flags;
  std::uint32_t channelCount;
  const char* portType;
  // The id of the port on the opposite side that may share its buffer with this one, or kInvalidId
  // for none; 0 would name a real port.
  id inPlacePair;
};

struct PluginAudioPorts {
  // Inputs and outputs are counted and indexed apart, so index 0 can exist on both sides and
  // isInput has to go along with it.
  std::uint32_t (*count)(const Plugin* self, bool isInput);
  bool (*get)(const Plugin* self, std::uint32_t index, bool isInput, AudioPortInfo* info);
};

struct HostAudioPorts {
  bool (*isRescanFlagSupported)(const Host* self, std::uint32_t flag);
  void (*rescan)(const Host* self, std::uint32_t flags);
};

// The padding differs between the halves: the input port type starts at 280 after a gap of four
// bytes, while the output one follows its channel count directly at 296.
struct AudioPortsConfig {
  id configId;
  char name[kNameSize];
  std::uint32_t inputPortCount;
  std::uint32_t outputPortCount;
  bool hasMainInput;
  std::uint32_t mainInputChannelCount;
  const char* mainInputPortType;
  bool hasMainOutput;
  std::uint32_t mainOutputChannelCount;
  const char* mainOutputPortType;
};

struct PluginAudioPortsConfig {
  std::uint32_t (*count)(const Plugin* self);
  bool (*get)(const Plugin* self, std::uint32_t index, AudioPortsConfig* config);
  bool (*select)(const Plugin* self, id configId);
};

struct PluginAudioPortsConfigInfo {
  id (*currentConfig)(const Plugin* self);
  // Describes a port under the given configuration without selecting it, so a host can compare
  // layouts before it commits to one.
  bool (*get)(const Plugin* self, id configId, std::uint32_t portIndex, bool isInput,
              AudioPortInfo* info);
};

// ---- Surround ----------------------------------------------------------------

enum SurroundPosition : std::uint8_t {
  kSurroundFL = 0,
  kSurroundFR = 1,
  kSurroundFC = 2,
  kSurroundLFE = 3,
  kSurroundBL = 4,
  kSurroundBR = 5,
  // The numbers jump from 5 to 9 because they are fixed positions, not a running count. They are
  // also bit numbers in a channel mask: 5.1 with back channels is 0x3F, and adding both sides
  // gives 0x3F + 0x600 = 0x63F.
  kSurroundSL = 9,
  kSurroundSR = 10,
};

struct PluginSurround {
  bool (*isChannelMaskSupported)(const Plugin* self, std::uint64_t channelMask);
  // Writes one SurroundPosition byte per channel in buffer order, never more than
  // channelMapCapacity, and returns how many it wrote.
  std::uint32_t (*getChannelMap)(const Plugin* self, bool isInput, std::uint32_t portIndex,
                                 std::uint8_t* channelMap, std::uint32_t channelMapCapacity);
};

// ---- Parameters --------------------------------------------------------------

constexpr std::uint32_t kParamIsStepped = 1u << 0;
// Bit 5 has the value 32, so a parameter that is both stepped and automatable carries 33 in flags.
constexpr std::uint32_t kParamIsAutomatable = 1u << 5;

// The texts end at 16 + 256 + 1024 = 1296, a multiple of 8, so the three doubles follow without
// padding and the record is 1320 bytes.
struct ParamInfo {
  id paramId;
  std::uint32_t flags;
  void* cookie;
  char name[kNameSize];
  char module[kPathSize];
  double minValue;
  double maxValue;
  double defaultValue;
};

struct PluginParams {
  std::uint32_t (*count)(const Plugin* self);
  // Takes a position from 0 to count - 1, while the functions below take the paramId found there.
  // Mixing them up compiles silently, as both are 32-bit unsigned integers.
  bool (*getInfo)(const Plugin* self, std::uint32_t paramIndex, ParamInfo* info);
  bool (*getValue)(const Plugin* self, id paramId, double* value);
  // The display buffer belongs to the caller, and size includes the terminating null, so longer
  // text has to be cut to size - 1 bytes.
  bool (*valueToText)(const Plugin* self, id paramId, double value, char* display,
                      std::uint32_t size);
  bool (*textToValue)(const Plugin* self, id paramId, const char* display, double* value);
  // Carries parameter events when no process call does. It takes the same two list types as
  // Process, so one event routine can serve both, and edits waiting in EditQueue can leave through
  // either.
  void (*flush)(const Plugin* self, const InputEvents* in, const OutputEvents* out);
};

constexpr std::uint32_t kParamRescanValues = 1u << 0;
constexpr std::uint32_t kParamRescanText = 1u << 1;

struct HostParams {
  void (*rescan)(const Host* self, std::uint32_t flags);
  void (*clear)(const Host* self, id paramId, std::uint32_t flags);
  // Queued edits go out only with a process or flush call; while audio is not running, this asks
  // the host to make one.
  void (*requestFlush)(const Host* self);
};

// ---- State -------------------------------------------------------------------

struct OStream {
  void* ctx;
  // May take fewer bytes than asked, so callers loop: if 60 of 100 go through, the next call
  // passes buffer + 60 and 40. A negative result is an error, hence the signed return type.
  std::int64_t (*write)(const OStream* self, const void* buffer, std::uint64_t size);
};

struct IStream {
  void* ctx;
  // May also come up short before the data ends. Zero marks the end of the stream and a negative
  // value an error, so keep reading until one of them or until the wanted size is reached.
  std::int64_t (*read)(const IStream* self, void* buffer, std::uint64_t size);
};

struct PluginState {
  bool (*save)(const Plugin* self, const OStream* stream);
  bool (*load)(const Plugin* self, const IStream* stream);
};

struct HostState {
  // Tells the host that the state it last saved is out of date.
  void (*markDirty)(const Host* self);
};

// ---- Latency and tail ----------------------------------------------------------

struct PluginLatency {
  // Counted in samples, so the same delay in time gives a different number at another sample rate.
  std::uint32_t (*get)(const Plugin* self);
};

// Only during activate: the host reads latency.get again before processing.
struct HostLatency {
  void (*changed)(const Host* self);
};

struct PluginTail {
  std::uint32_t (*get)(const Plugin* self);
};

// ---- Editor --------------------------------------------------------------------

constexpr char kWindowApiX11[] = "x11";
constexpr char kWindowApiWin32[] = "win32";

struct Window {
  const char* api;
  // The text in api tells which member is valid; compare it by content before reading one.
  union {
    void* cocoa;
    void* uikit;
    unsigned long x11;  // 8 bytes on Linux, 4 on Windows: the union is 8 either way
    void* win32;
    void* ptr;
  };
};

// The three flags take bytes 0 to 2, and one byte of padding puts the ratio at 4. The ratio is two
// whole numbers, such as 16 and 9, and matters only when preserveAspectRatio is set.
struct GuiResizeHints {
  bool canResizeHorizontally;
  bool canResizeVertically;
  bool preserveAspectRatio;
  std::uint32_t aspectRatioWidth;
  std::uint32_t aspectRatioHeight;
};

struct PluginGui {
  bool (*isApiSupported)(const Plugin* self, const char* api, bool isFloating);
  // Stores a pointer through api instead of copying text, so it must point to a string that
  // outlives the call, such as kWindowApiX11.
  bool (*getPreferredApi)(const Plugin* self, const char** api, bool* isFloating);
  bool (*create)(const Plugin* self, const char* api, bool isFloating);
  void (*destroy)(const Plugin* self);
  bool (*setScale)(const Plugin* self, double scale);
  bool (*getSize)(const Plugin* self, std::uint32_t* width, std::uint32_t* height);
  bool (*canResize)(const Plugin* self);
  bool (*getResizeHints)(const Plugin* self, GuiResizeHints* hints);
  // Both sizes are read and then overwritten with the nearest size the editor accepts. Nothing is
  // resized until setSize.
  bool (*adjustSize)(const Plugin* self, std::uint32_t* width, std::uint32_t* height);
  bool (*setSize)(const Plugin* self, std::uint32_t width, std::uint32_t height);
  // For an embedded editor; setTransient is the counterpart for a floating window, which stays
  // above the given window without living inside it.
  bool (*setParent)(const Plugin* self, const Window* window);
  bool (*setTransient)(const Plugin* self, const Window* window);
  void (*suggestTitle)(const Plugin* self, const char* title);
  bool (*show)(const Plugin* self);
  bool (*hide)(const Plugin* self);
};

struct HostGui {
  void (*resizeHintsChanged)(const Host* self);
  bool (*requestResize)(const Host* self, std::uint32_t width, std::uint32_t height);
  bool (*requestShow)(const Host* self);
  bool (*requestHide)(const Host* self);
  void (*closed)(const Host* self, bool wasDestroyed);
};

struct PluginTimerSupport {
  void (*onTimer)(const Plugin* self, id timerId);
};

struct HostTimerSupport {
  // The host picks the id and writes it to timerId on success. Keep it: onTimer reports it, and
  // unregisterTimer needs it.
  bool (*registerTimer)(const Host* self, std::uint32_t periodMs, id* timerId);
  bool (*unregisterTimer)(const Host* self, id timerId);
};

// Bits to be combined: waiting for read and error is 1 | 4 = 5. In onFd they tell what happened,
// and several may be set in one call.
constexpr std::uint32_t kPosixFdRead = 1u << 0;
constexpr std::uint32_t kPosixFdWrite = 1u << 1;
constexpr std::uint32_t kPosixFdError = 1u << 2;

struct PluginPosixFdSupport {
  void (*onFd)(const Plugin* self, int fd, std::uint32_t flags);
};

struct HostPosixFdSupport {
  bool (*registerFd)(const Host* self, int fd, std::uint32_t flags);
  bool (*modifyFd)(const Host* self, int fd, std::uint32_t flags);
  // Call this before closing the descriptor, because the system may give the same number to the
  // next file opened and the host would then watch the wrong one.
  bool (*unregisterFd)(const Host* self, int fd);
};

// ---- Checks and diagnostics ------------------------------------------------------

struct HostThreadCheck {
  bool (*isMainThread)(const Host* self);
  bool (*isAudioThread)(const Host* self);
};

// The underlying type is that of the severity argument of HostLog::log, so the values pass without
// a cast.
enum LogSeverity : std::int32_t {
  kLogDebug = 0,
  kLogInfo = 1,
  kLogWarning = 2,
  kLogError = 3,
  kLogFatal = 4,
  // This and the one before name the side at fault and are not steps above fatal, yet a test such
  // as severity >= kLogError catches them too.
  kLogHostMisbehaving = 5,
  kLogPluginMisbehaving = 6,
};

struct HostLog {
  void (*log)(const Host* self, std::int32_t severity, const char* message);
};

// ---- Layout checks -----------------------------------------------------------------

static_assert(sizeof(bool) == 1);
// The offsets below count 8 bytes per pointer, so a 32-bit build stops here with a clear message.
static_assert(sizeof(void*) == 8, "CLAP records here are laid out for 64-bit targets");

static_assert(sizeof(Version) == 12 && alignof(Version) == 4);
// First fields go unchecked here and below, since a standard-layout struct has its first member at
// offset 0.
static_assert(offsetof(Version, minor) == 4 && offsetof(Version, revision) == 8);

static_assert(sizeof(PluginEntry) == 40);
static_assert(offsetof(PluginEntry, init) == 16);
static_assert(offsetof(PluginEntry, deinit) == 24);
static_assert(offsetof(PluginEntry, getFactory) == 32);

static_assert(sizeof(PluginFactory) == 24);
static_assert(offsetof(PluginFactory, getPluginDescriptor) == 8);
static_assert(offsetof(PluginFactory, createPlugin) == 16);

static_assert(sizeof(PluginDescriptor) == 88);
static_assert(offsetof(PluginDescriptor, id) == 16);
static_assert(offsetof(PluginDescriptor, name) == 24);
static_assert(offsetof(PluginDescriptor, vendor) == 32);
static_assert(offsetof(PluginDescriptor, url) == 40);
static_assert(offsetof(PluginDescriptor, manualUrl) == 48);
static_assert(offsetof(PluginDescriptor, supportUrl) == 56);
static_assert(offsetof(PluginDescriptor, version) == 64);
static_assert(offsetof(PluginDescriptor, description) == 72);
static_assert(offsetof(PluginDescriptor, features) == 80);

// These checks catch a moved, missing or added slot but not a changed signature: function pointers
// are all 8 bytes, so argument and return types must be kept right by hand.
static_assert(sizeof(Plugin) == 96);
static_assert(offsetof(Plugin, pluginData) == 8);
static_assert(offsetof(Plugin, init) == 16);
static_assert(offsetof(Plugin, destroy) == 24);
static_assert(offsetof(Plugin, activate) == 32);
static_assert(offsetof(Plugin, deactivate) == 40);
static_assert(offsetof(Plugin, startProcessing) == 48);
static_assert(offsetof(Plugin, stopProcessing) == 56);
static_assert(offsetof(Plugin, reset) == 64);
static_assert(offsetof(Plugin, process) == 72);
static_assert(offsetof(Plugin, getExtension) == 80);
static_assert(offsetof(Plugin, onMainThread) == 88);

static_assert(sizeof(Host) == 88);
static_assert(offsetof(Host, hostData) == 16);
static_assert(offsetof(Host, name) == 24);
static_assert(offsetof(Host, vendor) == 32);
static_assert(offsetof(Host, url) == 40);
static_assert(offsetof(Host, version) == 48);
static_assert(offsetof(Host, getExtension) == 56);
static_assert(offsetof(Host, requestRestart) == 64);
static_assert(offsetof(Host, requestProcess) == 72);
static_assert(offsetof(Host, requestCallback) == 80);

static_assert(sizeof(Process) == 64);
static_assert(offsetof(Process, framesCount) == 8);
static_assert(offsetof(Process, transport) == 16);
static_assert(offsetof(Process, audioInputs) == 24);
static_assert(offsetof(Process, audioOutputs) == 32);
static_assert(offsetof(Process, audioInputsCount) == 40);
// The two 32-bit counts share one 8-byte slot, so inEvents follows at 48 without padding.
static_assert(offsetof(Process, audioOutputsCount) == 44);
static_assert(offsetof(Process, inEvents) == 48);
static_assert(offsetof(Process, outEvents) == 56);

static_assert(sizeof(AudioBuffer) == 32);
static_assert(offsetof(AudioBuffer, data64) == 8);
static_assert(offsetof(AudioBuffer, channelCount) == 16);
static_assert(offsetof(AudioBuffer, latency) == 20);
static_assert(offsetof(AudioBuffer, constantMask) == 24);

static_assert(sizeof(InputEvents) == 24);
static_assert(offsetof(InputEvents, size) == 8 && offsetof(InputEvents, get) == 16);
static_assert(sizeof(OutputEvents) == 16 && offsetof(OutputEvents, tryPush) == 8);

static_assert(sizeof(EventHeader) == 16 && alignof(EventHeader) == 4);
static_assert(offsetof(EventHeader, time) == 4);
static_assert(offsetof(EventHeader, spaceId) == 8);
static_assert(offsetof(EventHeader, type) == 10);
static_assert(offsetof(EventHeader, flags) == 12);

static_assert(sizeof(EventParamValue) == 56);
static_assert(offsetof(EventParamValue, paramId) == 16);
static_assert(offsetof(EventParamValue, cookie) == 24);
static_assert(offsetof(EventParamValue, noteId) == 32);
static_assert(offsetof(EventParamValue, portIndex) == 36);
static_assert(offsetof(EventParamValue, channel) == 38);
static_assert(offsetof(EventParamValue, key) == 40);
static_assert(offsetof(EventParamValue, value) == 48);

// The alignment matters as much as the size: an 8-byte aligned member would round the event up to
// 24.
static_assert(sizeof(EventParamGesture) == 20 && alignof(EventParamGesture) == 4);
static_assert(offsetof(EventParamGesture, paramId) == 16);

static_assert(sizeof(EventTransport) == 104);
static_assert(offsetof(EventTransport, flags) == 16);
static_assert(offsetof(EventTransport, songPosBeats) == 24);
static_assert(offsetof(EventTransport, songPosSeconds) == 32);
static_assert(offsetof(EventTransport, tempo) == 40);
static_assert(offsetof(EventTransport, tempoInc) == 48);
static_assert(offsetof(EventTransport, loopStartBeats) == 56);
static_assert(offsetof(EventTransport, loopEndBeats) == 64);
static_assert(offsetof(EventTransport, loopStartSeconds) == 72);
static_assert(offsetof(EventTransport, loopEndSeconds) == 80);
static_assert(offsetof(EventTransport, barStart) == 88);
static_assert(offsetof(EventTransport, barNumber) == 96);
static_assert(offsetof(EventTransport, tsigNum) == 100);
static_assert(offsetof(EventTransport, tsigDenom) == 102);

static_assert(sizeof(AudioPortInfo) == 288);
static_assert(offsetof(AudioPortInfo, name) == 4);
static_assert(offsetof(AudioPortInfo, flags) == 260);
static_assert(offsetof(AudioPortInfo, channelCount) == 264);
static_assert(offsetof(AudioPortInfo, portType) == 272);
static_assert(offsetof(AudioPortInfo, inPlacePair) == 280);
static_assert(sizeof(PluginAudioPorts) == 16 && offsetof(PluginAudioPorts, get) == 8);
static_assert(sizeof(HostAudioPorts) == 16 && offsetof(HostAudioPorts, rescan) == 8);

static_assert(sizeof(AudioPortsConfig) == 304);
static_assert(offsetof(AudioPortsConfig, name) == 4);
static_assert(offsetof(AudioPortsConfig, inputPortCount) == 260);
static_assert(offsetof(AudioPortsConfig, outputPortCount) == 264);
static_assert(offsetof(AudioPortsConfig, hasMainInput) == 268);
static_assert(offsetof(AudioPortsConfig, mainInputChannelCount) == 272);
static_assert(offsetof(AudioPortsConfig, mainInputPortType) == 280);
static_assert(offsetof(AudioPortsConfig, hasMainOutput) == 288);
static_assert(offsetof(AudioPortsConfig, mainOutputChannelCount) == 292);
static_assert(offsetof(AudioPortsConfig, mainOutputPortType) == 296);
static_assert(sizeof(PluginAudioPortsConfig) == 24);
static_assert(offsetof(PluginAudioPortsConfig, get) == 8);
static_assert(offsetof(PluginAudioPortsConfig, select) == 16);
static_assert(sizeof(PluginAudioPortsConfigInfo) == 16);
static_assert(offsetof(PluginAudioPortsConfigInfo, get) == 8);

static_assert(sizeof(PluginSurround) == 16 && offsetof(PluginSurround, getChannelMap) == 8);

static_assert(sizeof(ParamInfo) == 1320);
static_assert(offsetof(ParamInfo, flags) == 4);
static_assert(offsetof(ParamInfo, cookie) == 8);
static_assert(offsetof(ParamInfo, name) == 16);
static_assert(offsetof(ParamInfo, module) == 272);
static_assert(offsetof(ParamInfo, minValue) == 1296);
static_assert(offsetof(ParamInfo, maxValue) == 1304);
static_assert(offsetof(ParamInfo, defaultValue) == 1312);
static_assert(sizeof(PluginParams) == 48);
static_assert(offsetof(PluginParams, getInfo) == 8);
static_assert(offsetof(PluginParams, getValue) == 16);
static_assert(offsetof(PluginParams, valueToText) == 24);
static_assert(offsetof(PluginParams, textToValue) == 32);
static_assert(offsetof(PluginParams, flush) == 40);
static_assert(sizeof(HostParams) == 24);
static_assert(offsetof(HostParams, clear) == 8 && offsetof(HostParams, requestFlush) == 16);

static_assert(sizeof(OStream) == 16 && offsetof(OStream, write) == 8);
static_assert(sizeof(IStream) == 16 && offsetof(IStream, read) == 8);
static_assert(sizeof(PluginState) == 16 && offsetof(PluginState, load) == 8);
static_assert(sizeof(HostState) == 8);
static_assert(sizeof(PluginLatency) == 8 && sizeof(PluginTail) == 8);
static_assert(sizeof(HostLatency) == 8);

// One offset covers the whole union, as its members share the same start.
static_assert(sizeof(Window) == 16 && offsetof(Window, x11) == 8);
static_assert(sizeof(GuiResizeHints) == 12 && alignof(GuiResizeHints) == 4);
static_assert(offsetof(GuiResizeHints, canResizeVertically) == 1);
static_assert(offsetof(GuiResizeHints, preserveAspectRatio) == 2);
static_assert(offsetof(GuiResizeHints, aspectRatioWidth) == 4);
static_assert(offsetof(GuiResizeHints, aspectRatioHeight) == 8);
// Fifteen function pointers of 8 bytes. A new entry has to change this number and gets an offset
// check of its own.
static_assert(sizeof(PluginGui) == 120);
static_assert(offsetof(PluginGui, getPreferredApi) == 8);
static_assert(offsetof(PluginGui, create) == 16);
static_assert(offsetof(PluginGui, destroy) == 24);
static_assert(offsetof(PluginGui, setScale) == 32);
static_assert(offsetof(PluginGui, getSize) == 40);
static_assert(offsetof(PluginGui, canResize) == 48);
static_assert(offsetof(PluginGui, getResizeHints) == 56);
static_assert(offsetof(PluginGui, adjustSize) == 64);
static_assert(offsetof(PluginGui, setSize) == 72);
static_assert(offsetof(PluginGui, setParent) == 80);
static_assert(offsetof(PluginGui, setTransient) == 88);
static_assert(offsetof(PluginGui, suggestTitle) == 96);
static_assert(offsetof(PluginGui, show) == 104);
static_assert(offsetof(PluginGui, hide) == 112);
static_assert(sizeof(HostGui) == 40);
static_assert(offsetof(HostGui, requestResize) == 8);
static_assert(offsetof(HostGui, requestShow) == 16);
static_assert(offsetof(HostGui, requestHide) == 24);
static_assert(offsetof(HostGui, closed) == 32);

static_assert(sizeof(PluginTimerSupport) == 8 && sizeof(PluginPosixFdSupport) == 8);
static_assert(sizeof(HostTimerSupport) == 16 && offsetof(HostTimerSupport, unregisterTimer) == 8);
static_assert(sizeof(HostPosixFdSupport) == 24);
static_assert(offsetof(HostPosixFdSupport, modifyFd) == 8);
static_assert(offsetof(HostPosixFdSupport, unregisterFd) == 16);
static_assert(sizeof(HostThreadCheck) == 16 && offsetof(HostThreadCheck, isAudioThread) == 8);
static_assert(sizeof(HostLog) == 8);

}  // namespace qorv::clap
