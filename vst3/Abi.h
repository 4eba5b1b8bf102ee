// The VST 3 binary interface as hosts speak it: the interfaces (pure virtual
// classes whose vtables hosts call by slot), records, ids and result codes,
// written from the published layout. Every size and offset a host relies on,
// and the byte order of the ids, is checked below (sizes and offsets are the
// same on x86-64 Linux and 64-bit Windows), so a slip fails the build
// instead of calling the wrong method.
//
// No method name is overloaded: some compilers reorder overloads in a vtable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qorv::vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = std::int32_t;
using TBool = std::uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using String128 = char16[128];
using TUID = char8[16];
using FIDString = const char8*;
using ParamID = std::uint32_t;
using ParamValue = double;
using Speaker = std::uint64_t;
using SpeakerArrangement = std::uint64_t;
using MediaType = std::int32_t;
using BusDirection = std::int32_t;
using BusType = std::int32_t;
using IoMode = std::int32_t;
using UnitID = std::int32_t;
using ProgramListID = std::int32_t;
using TSamples = std::int64_t;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using FileDescriptor = int;
using TimerInterval = std::uint64_t;

// ---- Result codes: Linux has small numbers, Windows the COM values ----------------

#ifdef _WIN32
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
// Windows failure codes have the top bit set and are negative once cast; kResultFalse is 1 and is
// not. A test for `< 0` therefore lets kResultFalse through, and on Linux it would miss most
// errors, so compare with kResultOk by name.
constexpr tresult kResultOk = 0;
// The yes and no answers run against C++ bool: yes is 0 and no is 1. A method returning tresult
// that says `return true` converts to 1, which the host reads as kResultFalse.
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
// The literal does not fit a signed 32-bit integer, so it is written unsigned and cast with its
// bits kept: 0x80070057 becomes -2147024809.
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
// The one negative code in this branch; the failures below it are small positive numbers, so
// neither their sign nor their value may be carried over from the Windows branch.
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
#endif

// ---- Interface and class ids ---------------------------------------------------------

// An id as four 32-bit words; the bytes follow the platform's rule, so the
// text form (the words in order) is the same everywhere.
struct Uid {
  // Unsigned, so that the checks at the end can compare with values above 0x7F: in a signed char
  // 0xDB would read as -37 and the comparison would fail.
  unsigned char bytes[16];

  // The form that a TUID parameter takes. The pointer leads into this object and is good only as
  // long as it lives, and the 16 bytes have no terminator, so they must not be treated as text.
  const char8* data() const noexcept { return reinterpret_cast<const char8*>(bytes); }
  // A null id matches nothing. Otherwise 16 bytes must be readable at `other`; comparing bytes
  // asks for no alignment, so a TUID or a FIDString that carries an id can be passed directly.
  bool matches(const void* other) const noexcept {
    return other != nullptr && std::memcmp(bytes, other, 16) == 0;
  }
};

// Runs at compile time for the constants below, which is what lets static_assert look at single
// bytes. The word 0x22888DDB as w1 is stored as 22 88 8D DB on Linux and as DB 8D 88 22 on
// Windows.
constexpr Uid makeUid(uint32 w1, uint32 w2, uint32 w3, uint32 w4) noexcept {
  Uid u{};
  auto put = [&u](int at, uint32 word, bool bigEndFirst) {
    for (int i = 0; i < 4; ++i) {
      // Big end first shifts by 24, 16, 8, 0 and little end first by 0, 8, 16, 24. For 0x22888DDB
      // and i = 1 that picks 0x88 or 0x8D.
      const int shift = bigEndFirst ? 24 - 8 * i : 8 * i;
      u.bytes[at + i] = static_cast<unsigned char>((word >> shift) & 0xFFu);
    }
  };
#ifdef _WIN32
  // A COM GUID: w1 little-end first, then each half of w2 little-end first.
  put(0, w1, false);
  // The two halves of w2 keep their order and only the bytes inside each are swapped: 0x156E45AE
  // is stored as 6E 15 AE 45. Storing the whole word little end first would give AE 45 6E 15, an
  // id no host knows.
  u.bytes[4] = static_cast<unsigned char>((w2 >> 16) & 0xFFu);
  u.bytes[5] = static_cast<unsigned char>((w2 >> 24) & 0xFFu);
  u.bytes[6] = static_cast<unsigned char>(w2 & 0xFFu);
  u.bytes[7] = static_cast<unsigned char>((w2 >> 8) & 0xFFu);
#else
  // Off Windows the bytes simply follow the text form: 0x156E45AE as w2 is stored as 15 6E 45 AE.
  put(0, w1, true);
  put(4, w2, true);
#endif
  // The last eight bytes are the same on both platforms, since a GUID keeps its tail as plain
  // bytes: 0x8358B348 is stored as 83 58 B3 48 everywhere.
  put(8, w3, true);
  put(12, w4, true);
  return u;
}

// Interfaces the plug-in implements.
inline constexpr Uid kFUnknownIid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
// The checks at the end of the header sample bytes of three ids to prove the byte rule; they do
// not cover each digit here. A mistyped digit elsewhere still compiles, and the interface is then
// simply not found when it is asked for.
inline constexpr Uid kIPluginBaseIid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Uid kIPluginFactoryIid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Uid kIPluginFactory2Iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid kIPluginFactory3Iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Uid kIComponentIid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid kIAudioProcessorIid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid kIEditControllerIid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid kIUnitInfoIid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Uid kIConnectionPointIid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Uid kIPlugViewIid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Uid kIEventHandlerIid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
inline constexpr Uid kITimerHandlerIid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
inline constexpr Uid kIProcessContextRequirementsIid =
    makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Uid kIPlugViewContentScaleSupportIid =
    makeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
// Interfaces the host implements.
inline constexpr Uid kIHostApplicationIid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
// Ids the plug-in hands to the host's queryInterface, through Uid::data(). A host need not offer
// each of them, so the result code has to be looked at before the pointer is used.
inline constexpr Uid kIComponentHandlerIid =
    makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Uid kIComponentHandler2Iid =
    makeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
inline constexpr Uid kIBStreamIid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Uid kIParameterChangesIid =
    makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Uid kIParamValueQueueIid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Uid kIEventListIid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline constexpr Uid kIMessageIid = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
inline constexpr Uid kIAttributeListIid = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
inline constexpr Uid kIPlugFrameIid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Uid kIRunLoopIid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

// ---- Constants ----------------------------------------------------------------------

enum FactoryFlags : int32 {
  // Single bits to be combined with `|` in PFactoryInfo::flags.
  kClassesDiscardable = 1,
  kLicenseCheck = 2,
  kComponentNonDiscardable = 8,
  kUnicode = 16,
};
// The largest int32, given as a class's cardinality when the host may create as many instances as
// it likes.
constexpr int32 kManyInstances = 0x7FFFFFFF;
enum ComponentFlags : uint32 { kDistributable = 1, kSimpleModeSupported = 2 };
// Hosts compare these category texts exactly. Each is copied into a 32-byte field, terminator
// included; the longer one below takes 27 bytes.
constexpr char kVstAudioEffectClass[] = "Audio Module Class";
constexpr char kVstComponentControllerClass[] = "Component Controller Class";

// These enums are unscoped with a fixed 32-bit type, so their values convert to the aliases and
// record fields without a cast. Their names land in the namespace itself: a second kMain or
// kOffline would not compile.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
// Bits, unlike the numbered choices around them, and unsigned to match BusInfo::flags.
enum BusFlags : uint32 { kDefaultActive = 1, kIsControlVoltage = 2 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// The chosen value decides which member of the union in AudioBusBuffers is valid.
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
constexpr uint32 kNoTail = 0;
// Not a length but a marker with all 32 bits set; arithmetic on it, such as adding a latency,
// would wrap round to a small number.
constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

namespace speaker {
// One bit for each speaker; within a bus the channels follow the bits from the lowest up. The
// shifts are done in 32 bits and then widened, which holds up to bit 31; a speaker beyond that
// needs a 64-bit one to shift.
constexpr Speaker kL = 1u << 0;
constexpr Speaker kR = 1u << 1;
constexpr Speaker kC = 1u << 2;
constexpr Speaker kLfe = 1u << 3;
constexpr Speaker kLs = 1u << 4;
constexpr Speaker kRs = 1u << 5;
constexpr Speaker kLc = 1u << 6;
constexpr Speaker kRc = 1u << 7;
constexpr Speaker kS = 1u << 8;
constexpr Speaker kSl = 1u << 9;
constexpr Speaker kSr = 1u << 10;
// Mono has a bit of its own, so a mono bus equals neither a lone left nor a lone centre speaker.
constexpr Speaker kM = 1u << 19;
}  // namespace speaker

namespace arrangement {
constexpr SpeakerArrangement kEmpty = 0;
constexpr SpeakerArrangement kMono = speaker::kM;
constexpr SpeakerArrangement kStereo = speaker::kL | speaker::kR;
// The number of set bits is the channel count: 0x37 has five.
constexpr SpeakerArrangement k50 = kStereo | speaker::kC | speaker::kLs | speaker::kRs;
// Adding the LFE bit to 0x37 gives 0x3F, six channels. As the bits set the order, LFE is the
// fourth channel, between centre and left surround, not the last.
constexpr SpeakerArrangement k51 = k50 | speaker::kLfe;
}  // namespace arrangement

// Bits for ParameterInfo::flags. The list jumps from 16 to 1 << 15 (32768), so a new flag cannot
// be numbered by doubling the one before.
enum ParameterFlags : int32 {
  kCanAutomate = 1,
  kIsReadOnly = 2,
  kIsWrapAround = 4,
  kIsList = 8,
  kIsHidden = 16,
  kIsProgramChange = 1 << 15,
  kIsBypass = 1 << 16,
};
// The largest id, kept as the mark for no parameter; a real parameter must not use it.
constexpr ParamID kNoParamId = 0xFFFFFFFFu;
// The root unit is numbered 0 while both "none" values are -1, so a zeroed UnitInfo names the root
// as its own parent and list 0 as its programs. The fields need setting explicitly.
constexpr UnitID kRootUnitId = 0;
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;

// Bits, so one restartComponent call can report several changes: new values together with a new
// latency are 4 | 8 = 12.
enum RestartFlags : int32 {
  kReloadComponent = 1,
  kIoChanged = 2,
  kParamValuesChanged = 4,
  kLatencyChanged = 8,
  kParamTitlesChanged = 16,
};

// The origin that IBStream::seek counts from: the start, the current position or the end, as with
// fseek.
enum SeekModes : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

// Names like these arrive as FIDString, a plain pointer to text. Compare the characters, not the
// pointers: the host's copy of the same word lies at another address.
constexpr char kEditor[] = "editor";
constexpr char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";
constexpr char kPlatformTypeHWND[] = "HWND";

// ---- Records --------------------------------------------------------------------------

struct PFactoryInfo {
  // The text fields in these records have a fixed size that includes the terminator, so a vendor
  // name has room for 63 characters. Longer text has to be cut before it is copied in, or it runs
  // into the next field.
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

// The memory belongs to the caller, which has the factory fill it in. There is no pointer inside,
// so nothing has to outlive the call.
struct PClassInfo {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

// The first 116 bytes are laid out as in PClassInfo, and the additions start at classFlags.
struct PClassInfo2 {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

// Only the name, vendor and version texts are 16-bit; both category fields stay 8-bit. The wider
// name takes 128 bytes, which moves classFlags from 116 to 52 + 128 = 180, so this record cannot
// be filled by copying a PClassInfo2 whole.
struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

// The String128 name is an array inside the record, 256 bytes long, not a pointer.
struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  // The upper limit for ProcessData::numSamples, not the size of each block: blocks may be
  // shorter.
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  // One bit for each channel, bit 0 for the first; a set bit says that channel is silent.
  uint64 silenceFlags;
  // Both members share the pointer at offset 16, and nothing in this record says which applies:
  // that is symbolicSampleSize in ProcessData. Reading through the wrong one takes pairs of floats
  // for doubles and runs past the end of the channel.
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

struct ProcessContext {
  // A bit mask that also tells which of the fields below the host has filled in; a field whose bit
  // is clear holds nothing to rely on.
  uint32 state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;
  // The spelling has to agree with the offset check below. Hosts see only the offset, never the
  // name.
  TSamples continousTimeSamples;
  double projectTimeMusic;
  double barPositionMusic;
  double cycleStartMusic;
  double cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

// Declared ahead because ProcessData holds only pointers to them; their definitions follow with
// the interfaces.
class IParameterChanges;
class IEventList;

// Lent by the host for one process call, so none of its pointers may be kept afterwards.
struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  // May be 0 when a host only wants parameter changes delivered; the buffers are then not to be
  // touched.
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  // The change lists, event lists and context from here on are optional, and each needs a null
  // check before use.
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

// Not the ParameterInfo that SurroundPlugin.cpp loops over: that one has members such as vst2Index
// and kind, while this is the record a host reads.
struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // Counts the steps, not the values: 0 means continuous, 1 a switch with two values, and n gives
  // n + 1 values.
  int32 stepCount;
  // In the host's 0 to 1 range, not in the parameter's own unit.
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32 programCount;
};

// Edges rather than a size: the width is right - left and the height bottom - top.
struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

// ---- Interfaces -------------------------------------------------------------------------
// Declaration order is vtable order; each interface continues its base's slots.
// The published form passes some records by reference; a reference is a
// pointer in the vtable call, and the methods the plug-in implements take it as
// one, so that a null one from a host can be refused instead of assumed away.

class FUnknown {
 public:
  // These three methods take slots 0 to 2 in each interface below. No interface has a virtual
  // destructor, because it would take slots of its own and shift those after it; objects end
  // through release instead. On success the pointer written to `obj` carries a reference that the
  // caller must release.
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;
};

class IBStream : public FUnknown {
 public:
  // A stream may deliver fewer bytes than asked for, so the count it reports decides how much of
  // the buffer is valid, not numBytes.
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  // The buffer is not const here, so a caller with constant data needs a cast; adding const to the
  // declaration would leave the slot as it is.
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
};

class IPluginBase : public FUnknown {
 public:
  // Called once before the object is put to use and paired with terminate, where references taken
  // from the context have to be given back.
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

class IPluginFactory : public FUnknown {
 public:
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  // Sets the valid indices for the class queries: 0 up to this count minus 1.
  virtual int32 countClasses() = 0;
  virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  // Both ids are typed as text but point to 16 raw bytes. They have to be compared with
  // Uid::matches, not strcmp: kFUnknownIid begins with eight zero bytes, so a text comparison
  // would stop at once and take it for an empty string.
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
 public:
  // Slot 7: three from FUnknown and four from IPluginFactory come first. Adding a method to a base
  // would therefore move this one too.
  virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;
};

class IComponent : public IPluginBase {
 public:
  // An array parameter is a pointer, so this writes into the caller's 16 bytes, and sizeof on it
  // inside the method gives 8, not 16.
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(IoMode mode) = 0;
  virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  // Switches the whole component, where activateBus switches a single bus. Hosts call
  // setupProcessing while the component is inactive, which makes the step to active the place to
  // have memory ready.
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
};

// Derives from FUnknown, not IComponent, so its own methods start at slot 3. A class that
// implements both holds two vtable pointers, and its queryInterface must cast to the interface
// asked for before storing the pointer; otherwise the host calls through the wrong table.
class IAudioProcessor : public FUnknown {
 public:
  // Proposes one arrangement for each bus. After a kResultFalse the host can ask getBusArrangement
  // what the plug-in uses instead.
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                     SpeakerArrangement* outputs, int32 numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement* arr) = 0;
  virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
  // When this answer changes, the host has to be told through restartComponent with
  // kLatencyChanged, or it goes on compensating with the old one.
  virtual uint32 getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup* setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  // Runs on the audio thread, where waiting for a lock or for memory can make the block late.
  virtual tresult process(ProcessData* data) = 0;
  virtual uint32 getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
 public:
  virtual uint32 getProcessContextRequirements() = 0;
};

class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID getParameterId() = 0;
  virtual int32 getPointCount() = 0;
  // The host implements this one, hence the plain references. The offset counts samples from the
  // start of the current block.
  virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
 public:
  virtual int32 getParameterCount() = 0;
  // Gives one queue for each changed parameter. The index is a position in this block's list, not
  // a parameter id; the id comes from the queue itself.
  virtual IParamValueQueue* getParameterData(int32 index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

class IComponentHandler : public FUnknown {
 public:
  // An edit by the user is bracketed: beginEdit, then performEdit for each new value, then endEdit
  // with the same id, so that the host can record it as one gesture.
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32 flags) = 0;
};

class IComponentHandler2 : public FUnknown {
 public:
  virtual tresult setDirty(TBool state) = 0;
  virtual tresult requestOpenEditor(FIDString name) = 0;
  virtual tresult startGroupEdit() = 0;
  virtual tresult finishGroupEdit() = 0;
};

// Declared ahead for the return type of createView.
class IPlugView;

class IEditController : public IPluginBase {
 public:
  // Receives the component's state, so that the controller can show the same values; setState
  // below is for what the controller saved itself through getState.
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo* info) = 0;
  // The String128 parameter is in truth a char16 pointer: the room is 128 characters with the
  // terminator, but sizeof on it gives 8.
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                        String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue* valueNormalized) = 0;
  // This and the next two methods return the value itself and have no result code, so an unknown
  // id cannot be reported as an error.
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  // The caller receives the view with a reference that it has to release, or null if there is no
  // view of that name.
  virtual IPlugView* createView(FIDString name) = 0;
};

class IUnitInfo : public FUnknown {
 public:
  virtual int32 getUnitCount() = 0;
  virtual tresult getUnitInfo(int32 unitIndex, UnitInfo* info) = 0;
  virtual int32 getProgramListCount() = 0;
  virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo* info) = 0;
  virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
  virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, const char8* attributeId,
                                 String128 attributeValue) = 0;
  virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
  virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                      String128 name) = 0;
  virtual UnitID getSelectedUnit() = 0;
  virtual tresult selectUnit(UnitID unitId) = 0;
  virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                               UnitID* unitId) = 0;
  virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};

class IAttributeList : public FUnknown {
 public:
  using AttrID = const char*;
  virtual tresult setInt(AttrID id, int64 value) = 0;
  virtual tresult getInt(AttrID id, int64& value) = 0;
  virtual tresult setFloat(AttrID id, double value) = 0;
  virtual tresult getFloat(AttrID id, double& value) = 0;
  virtual tresult setString(AttrID id, const TChar* string) = 0;
  // The size is in bytes, not characters: a String128 has to be passed as 256, and passing 128
  // would offer room for only 64 characters.
  virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
  virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
  virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
 public:
  virtual FIDString getMessageID() = 0;
  virtual void setMessageID(FIDString id) = 0;
  virtual IAttributeList* getAttributes() = 0;
};

class IConnectionPoint : public FUnknown {
 public:
  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;
};

class IHostApplication : public FUnknown {
 public:
  virtual tresult getName(String128 name) = 0;
  // The ids are not const here, while Uid::data() returns a const pointer, so a caller needs a
  // cast or a local copy of the 16 bytes.
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

// IPlugView and IPlugFrame name each other, so one of them has to be declared ahead.
class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  // What `parent` holds depends on `type`: a window handle for "HWND", an X11 window id carried in
  // the pointer for "X11EmbedWindowID". It stays usable until removed.
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
 public:
  // Goes from plug-in to host: the view asks for a new size, and the host answers through the
  // view's onSize.
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
 public:
  virtual tresult setContentScaleFactor(float factor) = 0;
};

// Linux only: the host's run loop, found on the IPlugFrame (or the host context).
class IEventHandler : public FUnknown {
 public:
  virtual void onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
 public:
  virtual void onTimer() = 0;
};

// Handlers registered here are called back later, so each must be unregistered before its object
// goes away, or the loop calls into freed memory.
class IRunLoop : public FUnknown {
 public:
  virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

// ---- Layout checks -------------------------------------------------------------------

static_assert(sizeof(void*) == 8, "VST 3 records here are laid out for 64-bit targets");
// The sums below build on these sizes; a String128 is 128 times 2 = 256 bytes.
static_assert(sizeof(bool) == 1 && sizeof(char16) == 2 && sizeof(String128) == 256);

static_assert(sizeof(PFactoryInfo) == 452);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);

static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
              offsetof(PClassInfo, name) == 52);

static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, cardinality) == 16 && offsetof(PClassInfo2, category) == 20 &&
              offsetof(PClassInfo2, name) == 52 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);

static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, cardinality) == 16 && offsetof(PClassInfoW, category) == 20 &&
              offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);

static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, direction) == 4 && offsetof(BusInfo, channelCount) == 8 &&
              offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);

static_assert(sizeof(RoutingInfo) == 12);

// Three int32 end at 12, and four bytes of padding bring the double to 16.
static_assert(sizeof(ProcessSetup) == 24);
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4 &&
              offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);

static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16 &&
              offsetof(AudioBusBuffers, channelBuffers64) == 16);

// The last field ends at 108; alignment to 8 rounds the record up to 112.
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, projectTimeSamples) == 16 &&
              offsetof(ProcessContext, systemTime) == 24 &&
              offsetof(ProcessContext, continousTimeSamples) == 32 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 &&
              offsetof(ProcessContext, barPositionMusic) == 48 &&
              offsetof(ProcessContext, cycleStartMusic) == 56 &&
              offsetof(ProcessContext, cycleEndMusic) == 64 &&
              offsetof(ProcessContext, tempo) == 72 &&
              offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, timeSigDenominator) == 84 &&
              offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 &&
              offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);

// Five int32 end at 20, padding leads to 24, and seven pointers of 8 bytes make 80.
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, symbolicSampleSize) == 4 &&
              offsetof(ProcessData, numSamples) == 8 && offsetof(ProcessData, numInputs) == 12 &&
              offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 &&
              offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 &&
              offsetof(ProcessData, processContext) == 72);

// The three texts and the id end at 772 and stepCount at 776, a multiple of 8, so the double
// follows with no gap.
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);

static_assert(sizeof(UnitInfo) == 268);
static_assert(offsetof(UnitInfo, parentUnitId) == 4 && offsetof(UnitInfo, name) == 8 &&
              offsetof(UnitInfo, programListId) == 264);

static_assert(sizeof(ProgramListInfo) == 264);
static_assert(offsetof(ProgramListInfo, name) == 4 &&
              offsetof(ProgramListInfo, programCount) == 260);

static_assert(sizeof(ViewRect) == 16);

// One vtable pointer, no data: an interface pointer is the object's address.
static_assert(sizeof(FUnknown) == 8 && sizeof(IAudioProcessor) == 8 && sizeof(IPlugView) == 8);

// The id rule, checked on a few bytes of each platform's form.
#ifdef _WIN32
static_assert(kIPluginBaseIid.bytes[0] == 0xDB && kIPluginBaseIid.bytes[3] == 0x22 &&
              kIPluginBaseIid.bytes[4] == 0x6E && kIPluginBaseIid.bytes[5] == 0x15 &&
              kIPluginBaseIid.bytes[6] == 0xAE && kIPluginBaseIid.bytes[7] == 0x45 &&
              kIPluginBaseIid.bytes[8] == 0x83 && kIPluginBaseIid.bytes[15] == 0x25);
static_assert(kIComponentIid.bytes[0] == 0x31 && kIComponentIid.bytes[3] == 0xE8 &&
              kIComponentIid.bytes[4] == 0xD5 && kIComponentIid.bytes[7] == 0x43);
#else
static_assert(kIPluginBaseIid.bytes[0] == 0x22 && kIPluginBaseIid.bytes[3] == 0xDB &&
              kIPluginBaseIid.bytes[4] == 0x15 && kIPluginBaseIid.bytes[7] == 0xAE &&
              kIPluginBaseIid.bytes[8] == 0x83 && kIPluginBaseIid.bytes[15] == 0x25);
static_assert(kIComponentIid.bytes[0] == 0xE8 && kIComponentIid.bytes[3] == 0x31 &&
              kIComponentIid.bytes[4] == 0xF2 && kIComponentIid.bytes[7] == 0x01);
#endif
// Stands outside the platform branches because bytes 8 to 15 do not depend on the platform.
static_assert(kFUnknownIid.bytes[8] == 0xC0 && kFUnknownIid.bytes[15] == 0x46);

}  // namespace qorv::vst3
