// The VST 2.4 binary interface as hosts speak it: records, opcodes and
// constants, written from the published layout. Every size and offset that a
// host relies on is checked below, so a layout slip fails the build instead
// of corrupting a host's memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qorv::vst2 {

using int32 = std::int32_t;
using intptr = std::intptr_t;  // pointer-sized on every target (a long is not on Win64)

// Declared ahead of its definition because the function pointer types below take an AEffect*, and
// the record in turn holds pointers of those types.
struct AEffect;

using audioMasterCallback = intptr (*)(AEffect* effect, int32 opcode, int32 index, intptr value,
                                       void* ptr, float opt);
using AEffectDispatcherProc = intptr (*)(AEffect* effect, int32 opcode, int32 index, intptr value,
                                         void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                    int32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          int32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, int32 index, float value);
using AEffectGetParameterProc = float (*)(AEffect* effect, int32 index);

// Packs four characters into one number, the first in the highest byte. Going through unsigned
// char keeps a character of 0x80 or more from sign-extending over its neighbours, and the shifts
// are done unsigned so that the top byte cannot overflow a signed int.
constexpr int32 fourCharCode(char a, char b, char c, char d) {
  return static_cast<int32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr int32 kEffectMagic = fourCharCode('V', 's', 't', 'P');
// Pins the packing order: 'V', 's', 't', 'P' are 0x56, 0x73, 0x74, 0x50. Packing from the other
// end would give 0x50747356 and stop the build.
static_assert(kEffectMagic == 0x56737450);

// The record shared with the host, which reads it by offset, so fields must not be reordered,
// resized or inserted. On 64-bit targets the compiler pads four bytes after magic and four after
// flags to align the pointer-sized fields that follow.
struct AEffect {
  int32 magic;
  AEffectDispatcherProc dispatcher;
  AEffectProcessProc process;  // deprecated accumulating process
  AEffectSetParameterProc setParameter;
  AEffectGetParameterProc getParameter;
  int32 numPrograms;
  int32 numParams;
  int32 numInputs;
  int32 numOutputs;
  // VstAEffectFlags bits, changed one at a time through AudioEffect::setFlag.
  int32 flags;
  intptr resvd1;
  intptr resvd2;
  int32 initialDelay;
  int32 realQualities;  // deprecated
  int32 offQualities;   // deprecated
  float ioRatio;        // deprecated
  // The AudioEffect behind this record. The entry functions in AudioEffect.cpp get back from the
  // record to the C++ object through it.
  void* object;
  void* user;
  int32 uniqueID;
  int32 version;
  AEffectProcessProc processReplacing;
  AEffectProcessDoubleProc processDoubleReplacing;
  // Reserved tail that brings the record to its full size, 136 + 56 = 192 bytes on 64-bit targets.
  // The AudioEffect constructor zeroes it.
  char future[56];
};

// The bit positions are fixed by the interface, gaps included. An effect that replaces its output
// and has an editor reports 16 + 1 = 17.
enum VstAEffectFlags : int32 {
  effFlagsHasEditor = 1 << 0,
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  effFlagsIsSynth = 1 << 8,
  effFlagsNoSoundInStop = 1 << 9,
  effFlagsCanDoubleReplacing = 1 << 12,
};

// Requests from host to plug-in. The numbers are part of the interface and must not be closed up
// where they skip. A request added here also belongs in kSessionRequests below.
enum AEffectOpcodes : int32 {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effIdentify = 22,
  effGetChunk = 23,
  effSetChunk = 24,
  // From here on AudioEffect::dispatcher has no case of its own and answers 0; a derived router
  // has to handle these requests.
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetProgramNameIndexed = 29,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetSpeakerArrangement = 42,
  effSetBlockSizeAndSampleRate = 43,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effIdle = 53,
  effGetParameterProperties = 56,
  effGetVstVersion = 58,
  effEditKeyDown = 59,
  effEditKeyUp = 60,
  effSetEditKnobMode = 61,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effGetSpeakerArrangement = 69,
  effStartProcess = 71,
  effStopProcess = 72,
  effBeginLoadBank = 75,
  effBeginLoadProgram = 76,
  effSetProcessPrecision = 77,
  effGetNumMidiInputChannels = 78,
  effGetNumMidiOutputChannels = 79,
};

// Every request of the interface except effClose, which ends a session, by
// number: for the tests and fuzzers that send them all.
inline constexpr int32 kSessionRequests[] = {
    effOpen,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effSetSampleRate,
    effSetBlockSize,
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditIdle,
    effIdentify,
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetProgramNameIndexed,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetParameterProperties,
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,
    effSetEditKnobMode,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effStartProcess,
    effStopProcess,
    effBeginLoadBank,
    effBeginLoadProgram,
    effSetProcessPrecision,
    effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels,
};

// Calls in the other direction, from plug-in to host, sent by AudioEffect::callHost. They are
// numbered separately from the requests above: 3 is audioMasterIdle here but effGetProgram there.
enum AudioMasterOpcodes : int32 {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterGetTime = 7,
  audioMasterIOChanged = 13,
  // The new width travels in index and the height in value.
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

// Version 2.4 in the interface's decimal form, 2400.
constexpr int32 kVstVersion = 2400;
// What the router returns for effIdentify: 0x4e764566, by the same packing as the magic number.
constexpr int32 effIdentifyAnswer = fourCharCode('N', 'v', 'E', 'f');

// Text limits, each without the terminating zero.
constexpr int kVstMaxProgNameLen = 24;  // this one includes the zero
// Eight characters need a buffer of nine bytes, whereas the 24 above leaves room for 23
// characters.
constexpr int kVstMaxParamStrLen = 8;
constexpr int kVstMaxEffectNameLen = 32;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
// Also the array size of VstSpeakerProperties::name, where the 64 bytes have to hold the zero as
// well. Changing it would move the type field and fail the layout checks.
constexpr int kVstMaxNameLen = 64;

enum VstPlugCategory : int32 {
  kPlugCategUnknown = 0,
  kPlugCategEffect = 1,
  kPlugCategSynth = 2,
  kPlugCategAnalysis = 3,
  kPlugCategMastering = 4,
  kPlugCategSpacializer = 5,
  kPlugCategRoomFx = 6,
  kPlugSurroundFx = 7,
  kPlugCategRestoration = 8,
  kPlugCategOfflineProcess = 9,
  kPlugCategShell = 10,
  kPlugCategGenerator = 11,
};

// The digits in a name count main and low-frequency speakers: kSpeakerArr51 means 5 + 1 = 6
// channels, kSpeakerArr102 means 10 + 2 = 12. The two special values are negative, so the type has
// to stay signed.
enum VstSpeakerArrangementType : int32 {
  kSpeakerArrUserDefined = -2,
  kSpeakerArrEmpty = -1,
  kSpeakerArrMono = 0,
  kSpeakerArrStereo = 1,
  kSpeakerArrStereoSurround = 2,
  kSpeakerArrStereoCenter = 3,
  kSpeakerArrStereoSide = 4,
  kSpeakerArrStereoCLfe = 5,
  kSpeakerArr30Cine = 6,
  kSpeakerArr30Music = 7,
  kSpeakerArr31Cine = 8,
  kSpeakerArr31Music = 9,
  kSpeakerArr40Cine = 10,
  kSpeakerArr40Music = 11,
  kSpeakerArr41Cine = 12,
  kSpeakerArr41Music = 13,
  kSpeakerArr50 = 14,
  kSpeakerArr51 = 15,
  kSpeakerArr60Cine = 16,
  kSpeakerArr60Music = 17,
  kSpeakerArr61Cine = 18,
  kSpeakerArr61Music = 19,
  kSpeakerArr70Cine = 20,
  kSpeakerArr70Music = 21,
  kSpeakerArr71Cine = 22,
  kSpeakerArr71Music = 23,
  kSpeakerArr80Cine = 24,
  kSpeakerArr80Music = 25,
  kSpeakerArr81Cine = 26,
  kSpeakerArr81Music = 27,
  kSpeakerArr102 = 28,
};

// The position of a single speaker, as opposed to the layout of a whole bus above.
enum VstSpeakerType : int32 {
  kSpeakerM = 0,
  kSpeakerL = 1,
  kSpeakerR = 2,
  kSpeakerC = 3,
  kSpeakerLfe = 4,
  kSpeakerLs = 5,
  kSpeakerRs = 6,
  kSpeakerLc = 7,
  kSpeakerRc = 8,
  kSpeakerS = 9,
  kSpeakerSl = 10,
  kSpeakerSr = 11,
};

// One entry of an arrangement. Four floats take 16 bytes, the name 64, the type 4 and the reserved
// tail 28, together 112, which is also the step from one speaker to the next.
struct VstSpeakerProperties {
  float azimuth;
  float elevation;
  float radius;
  float reserved;
  char name[kVstMaxNameLen];
  int32 type;
  char future[28];
};

// Declared with eight entries, as hosts do; a record the plug-in allocates for
// itself holds exactly numChannels entries (see allocateArrangement).
constexpr int kDeclaredSpeakers = 8;
// Treat numChannels, not the declared array length, as the number of entries present. Copying a
// whole struct by sizeof would read past a record allocated for fewer than eight speakers.
struct VstSpeakerArrangement {
  int32 type;
  int32 numChannels;
  VstSpeakerProperties speakers[kDeclaredSpeakers];
};

// Size of a record with room for count speaker entries.
constexpr std::size_t arrangementBytes(int32 count) {
  // Starts from the offset of the array because sizeof the record already counts eight entries.
  // Two channels need 8 + 2 * 112 = 232 bytes and none need 8. The count must not be negative,
  // since the cast to size_t would turn it into a huge number.
  return offsetof(VstSpeakerArrangement, speakers) +
         static_cast<std::size_t>(count) * sizeof(VstSpeakerProperties);
}

// Mind the order: top and left come before bottom and right. Width is right - left. The editor
// hands out a pointer to its own rectangle, so that object has to outlive the host's use of it.
struct ERect {
  std::int16_t top;
  std::int16_t left;
  std::int16_t bottom;
  std::int16_t right;
};

// Numbering starts at 1 because 0 in VstKeyCode::virt means an ordinary character. keyCodeOf
// translates just the arrows, 11 to 14.
enum VstVirtualKey : int32 {
  VKEY_BACK = 1,
  VKEY_TAB = 2,
  VKEY_CLEAR = 3,
  VKEY_RETURN = 4,
  VKEY_PAUSE = 5,
  VKEY_ESCAPE = 6,
  VKEY_SPACE = 7,
  VKEY_NEXT = 8,
  VKEY_END = 9,
  VKEY_HOME = 10,
  VKEY_LEFT = 11,
  VKEY_UP = 12,
  VKEY_RIGHT = 13,
  VKEY_DOWN = 14,
  VKEY_PAGEUP = 15,
  VKEY_PAGEDOWN = 16,
};

// Separate bits that can be combined: shift with control arrives as 1 + 8 = 9.
enum VstModifierKey : int32 {
  MODIFIER_SHIFT = 1 << 0,
  MODIFIER_ALTERNATE = 1 << 1,
  MODIFIER_COMMAND = 1 << 2,
  MODIFIER_CONTROL = 1 << 3,
};

// Layout checks: what every 64-bit host expects of these records.
static_assert(sizeof(intptr) == sizeof(void*));
#if INTPTR_MAX == INT64_MAX
// Checked for 64-bit targets only, as narrower pointers give other offsets. When a check fails,
// correct the record and not the number, which is what hosts were built against.
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
// flags ends at byte 60, and the pointer-sized field moves up to the next multiple of eight.
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
#endif
// The remaining records hold no pointers, so their sizes are checked on every target.
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(offsetof(VstSpeakerProperties, name) == 16);
static_assert(offsetof(VstSpeakerProperties, type) == 80);
static_assert(offsetof(VstSpeakerProperties, future) == 84);
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);
// 8 bytes of header plus 8 * 112 bytes of speakers.
static_assert(sizeof(VstSpeakerArrangement) == 904);
static_assert(sizeof(ERect) == 8);

}  // namespace qorv::vst2
