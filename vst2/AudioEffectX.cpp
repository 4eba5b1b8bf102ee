/*
 * Turns a host's numbered requests into calls on the effect's virtual methods. The dispatcher
 * picks a method by opcode, unpacks index, value, ptr and opt into its arguments and folds the
 * answer into an integer; opcodes it does not list go on to AudioEffect. On resume the call runs
 * the other way, from effect to host. The arrangement helpers keep speaker records on the heap,
 * and all of them allocate and free through one private pair of functions, so the two must stay
 * matched.
 */
#include "AudioEffectX.h"

#include <cstring>
#include <new>

namespace qorv::vst2 {

namespace {

constexpr int32 audioMasterWantMidi = 6;  // deprecated request, still what older hosts expect

// Records hold exactly numChannels speaker entries.
VstSpeakerArrangement* newArrangement(int32 nbChannels) {
  // A negative count is refused before a size is computed from it; zero is accepted and gives a
  // record without speakers.
  if (nbChannels < 0) return nullptr;
  const std::size_t bytes = arrangementBytes(nbChannels);
  // The nothrow form turns exhausted memory into a null that the helpers report as false, so no
  // exception passes through them.
  void* memory = ::operator new(bytes, std::nothrow);
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, bytes);
  auto* record = static_cast<VstSpeakerArrangement*>(memory);
  record->numChannels = nbChannels;
  return record;
}

// Counterpart of the raw operator new above. Null is allowed, so a caller's pointer may start out
// null, but it must not start out uninitialised.
void releaseArrangement(VstSpeakerArrangement* record) { ::operator delete(record); }

}  // namespace

void AudioEffectX::resume() {
  // A writable array, because canDo takes a non-const char* and a string literal does not convert
  // to one.
  char midi[] = "receiveVstMidiEvent";
  // The synth flag settles it without asking canDo. Otherwise only an answer of exactly 1 counts,
  // so the default 0 sends nothing.
  if ((cEffect.flags & effFlagsIsSynth) != 0 || canDo(midi) == 1)
    callHost(audioMasterWantMidi, 0, 1);
}

bool AudioEffectX::allocateArrangement(VstSpeakerArrangement** arrangement, int32 nbChannels) {
  VstSpeakerArrangement* fresh = newArrangement(nbChannels);
  if (fresh == nullptr) return false;
  releaseArrangement(*arrangement);
  *arrangement = fresh;
  return true;
}

bool AudioEffectX::deallocateArrangement(VstSpeakerArrangement** arrangement) {
  releaseArrangement(*arrangement);
  *arrangement = nullptr;
  return true;
}

bool AudioEffectX::matchArrangement(VstSpeakerArrangement** arrangement,
                                    const VstSpeakerArrangement* source) {
  if (source == nullptr) return false;
  VstSpeakerArrangement* fresh = newArrangement(source->numChannels);
  if (fresh == nullptr) return false;
  // The channel count is already set by newArrangement; the type and the speakers are still to be
  // copied.
  fresh->type = source->type;
  for (int32 ch = 0; ch < source->numChannels; ++ch) {
    const VstSpeakerProperties& from = source->speakers[ch];
    VstSpeakerProperties& to = fresh->speakers[ch];
    to.azimuth = from.azimuth;
    to.elevation = from.elevation;
    to.radius = from.radius;
    to.reserved = from.reserved;
    // A host's name may fill all 64 bytes without a terminator.
    const std::size_t length = strnlen(from.name, kVstMaxNameLen - 1);
    // With a full 64-byte name, length is 63: 63 characters are copied and the terminator takes
    // the last byte. After a shorter name the rest stays zero from the allocation.
    std::memcpy(to.name, from.name, length);
    to.name[length] = 0;
    to.type = from.type;
    std::memcpy(to.future, from.future, sizeof(to.future));
  }
  // Released only after the copy, so source may be the very record that *arrangement points to.
  releaseArrangement(*arrangement);
  *arrangement = fresh;
  return true;
}

intptr AudioEffectX::dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
  switch (opcode) {
    case effProcessEvents:
      return processEvents(ptr);
    case effCanBeAutomated:
      return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
      return string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
      if (ptr == nullptr) return 0;
      // The category travels in value and the program's index in index.
      return getProgramNameIndexed(static_cast<int32>(value), index, static_cast<char*>(ptr)) ? 1
                                                                                              : 0;
    case effGetInputProperties:
      return getInputProperties(index, ptr) ? 1 : 0;
    case effGetOutputProperties:
      return getOutputProperties(index, ptr) ? 1 : 0;
    case effGetPlugCategory:
      return getPlugCategory();
    case effSetSpeakerArrangement:
      // Two pointers arrive in one request: the input arrangement as an integer in value, the
      // output arrangement in ptr.
      return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                   static_cast<VstSpeakerArrangement*>(ptr))
                 ? 1
                 : 0;
    case effSetBlockSizeAndSampleRate:
      // One request carries both settings, the block size in value and the rate in opt.
      setBlockSize(static_cast<int32>(value));
      setSampleRate(opt);
      return 0;
    case effSetBypass:
      return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
      if (ptr == nullptr) return 0;
      return getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
      // Null is passed through here, unlike for the effect name, so an override has to test the
      // pointer itself, as Plugin's does.
      return getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
      return getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
      return getVendorVersion();
    case effVendorSpecific:
      return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
      if (ptr == nullptr) return 0;
      // Passed on as it is, not folded to 1 or 0, so a negative answer reaches the host too.
      return canDo(static_cast<char*>(ptr));
    case effGetTailSize:
      return getGetTailSize();
    case effGetParameterProperties:
      return getParameterProperties(index, ptr) ? 1 : 0;
    case effGetVstVersion:
      return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp: {
      if (editor == nullptr) return 0;
      // opt carries the modifier bits as a float; anything else is no modifier.
      const unsigned char modifier =
          opt >= 0.0f && opt < 256.0f ? static_cast<unsigned char>(opt) : 0;
      // The range test comes before the cast because converting an out-of-range float is
      // undefined. An opt of 3.7 gives 3, while 256, -1 and NaN give 0.
      VstKeyCode key{index, static_cast<unsigned char>(value), modifier};
      const bool used = opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
      return used ? 1 : 0;
    }
    case effSetEditKnobMode:
      if (editor == nullptr) return 0;
      return editor->setKnobMode(static_cast<int32>(value)) ? 1 : 0;
    case effBeginSetProgram:
      return beginSetProgram() ? 1 : 0;
    case effEndSetProgram:
      return endSetProgram() ? 1 : 0;
    case effGetSpeakerArrangement:
      // Both places must exist, since even the default getSpeakerArrangement writes null through
      // each of them.
      if (value == 0 || ptr == nullptr) return 0;
      return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                   static_cast<VstSpeakerArrangement**>(ptr))
                 ? 1
                 : 0;
    case effStartProcess:
      return startProcess();
    case effStopProcess:
      return stopProcess();
    case effBeginLoadBank:
      return beginLoadBank(ptr);
    case effBeginLoadProgram:
      return beginLoadProgram(ptr);
    case effSetProcessPrecision:
      return setProcessPrecision(static_cast<int32>(value)) ? 1 : 0;
    case effGetNumMidiInputChannels:
      return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
      return getNumMidiOutputChannels();
    default:
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

}  // namespace qorv::vst2
