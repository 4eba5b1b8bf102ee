/*
 * Carries host calls from the C record to a C++ effect object and the effect's own calls back to
 * the host. The constructor fills the record with plain functions, which find the object through
 * the record's object field and call its virtual methods. Requests go on through dispatcher, which
 * unpacks the untyped arguments and calls the effect or its editor. The object contains the record
 * and owns the registered editor, so all three end together on effClose.
 */
#include "AudioEffect.h"

#include <cstring>
#include <new>

namespace qorv::vst2 {

namespace {

// The constructor stored an AudioEffect*, and the void* must be cast back to that same type.
// Storing a derived pointer there could shift the address under multiple inheritance.
AudioEffect* self(AEffect* e) { return static_cast<AudioEffect*>(e->object); }

// The host calls these through the record. No exception may cross into the
// host: an allocation that fails inside a request answers 0.
intptr dispatchEntry(AEffect* e, int32 opcode, int32 index, intptr value, void* ptr, float opt) {
  if (e == nullptr || e->object == nullptr) return 0;
  AudioEffect* effect = self(e);
  // Handled here and not in dispatcher because the object is deleted. The record lies inside it,
  // so e is invalid once this returns. close() runs before the delete, while overrides in derived
  // classes can still be reached.
  if (opcode == effClose) {
    effect->close();
    delete effect;
    return 1;
  }
  try {
    return effect->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

void processEntry(AEffect* e, float** inputs, float** outputs, int32 sampleFrames) {
  self(e)->process(inputs, outputs, sampleFrames);
}

void processReplacingEntry(AEffect* e, float** inputs, float** outputs, int32 sampleFrames) {
  self(e)->processReplacing(inputs, outputs, sampleFrames);
}

void processDoubleReplacingEntry(AEffect* e, double** inputs, double** outputs,
                                 int32 sampleFrames) {
  self(e)->processDoubleReplacing(inputs, outputs, sampleFrames);
}

void setParameterEntry(AEffect* e, int32 index, float value) {
  self(e)->setParameter(index, value);
}

float getParameterEntry(AEffect* e, int32 index) { return self(e)->getParameter(index); }

}  // namespace

AEffEditor::~AEffEditor() {
  // An editor that has since been replaced must not unregister its successor, hence the comparison
  // with this.
  if (effect != nullptr && effect->getEditor() == this) effect->setEditor(nullptr);
}

AudioEffect::AudioEffect(audioMasterCallback audioMaster, int32 numPrograms, int32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
  // Has to come before the assignments. It also gives flags the zero that setFlag builds on.
  std::memset(&cEffect, 0, sizeof(cEffect));
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = dispatchEntry;
  cEffect.process = processEntry;
  cEffect.setParameter = setParameterEntry;
  cEffect.getParameter = getParameterEntry;
  cEffect.numPrograms = numPrograms;
  cEffect.numParams = numParams;
  // Defaults of one input and two outputs; a derived effect changes them with setNumInputs and
  // setNumOutputs.
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.ioRatio = 1.0f;
  cEffect.object = this;
  cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
  cEffect.version = 1;
  cEffect.processReplacing = processReplacingEntry;
  cEffect.processDoubleReplacing = processDoubleReplacingEntry;
  canProcessReplacing();
}

AudioEffect::~AudioEffect() {
  // Detach first: the editor's own destructor then finds nothing to undo.
  AEffEditor* owned = editor;
  editor = nullptr;
  delete owned;
}

void AudioEffect::setFlag(int32 flag, bool state) {
  if (state)
    cEffect.flags |= flag;
  else
    cEffect.flags &= ~flag;
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
  editor = newEditor;
  setFlag(effFlagsHasEditor, newEditor != nullptr);
}

intptr AudioEffect::callHost(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
  // Without a callback the answer is 0, so beginEdit, endEdit, sizeWindow and canHostDo report
  // false.
  if (audioMaster == nullptr) return 0;
  return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

void AudioEffect::setParameterAutomated(int32 index, float value) {
  // Stored before the host is told, so a host that reads the parameter back during the call gets
  // the new value.
  setParameter(index, value);
  callHost(audioMasterAutomate, index, 0, nullptr, value);
}

bool AudioEffect::beginEdit(int32 index) { return callHost(audioMasterBeginEdit, index) != 0; }

bool AudioEffect::endEdit(int32 index) { return callHost(audioMasterEndEdit, index) != 0; }

void AudioEffect::masterIdle() { callHost(audioMasterIdle); }

bool AudioEffect::sizeWindow(int32 width, int32 height) {
  return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffect::canHostDo(const char* text) {
  // A host may answer -1 for a plain no, so testing for nonzero would take that as a yes.
  return callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)) > 0;
}

intptr AudioEffect::dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    // The range is tested on the full intptr before narrowing: on 64-bit, 0x100000000 would
    // otherwise be cut to program 0.
    case effSetProgram:
      // Numbers outside the bank, negative ones included, change nothing.
      if (value >= 0 && value < numPrograms) setProgram(static_cast<int32>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    // Requests that write through ptr answer 0 for a null buffer rather than
    // crash the host.
    case effSetProgramName:
      if (ptr != nullptr) setProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      if (ptr != nullptr) getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr != nullptr) getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr != nullptr) getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr != nullptr) getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<int32>(value));
      return 0;
    case effMainsChanged:
      // Zero means switched off; any other value resumes.
      if (value == 0)
        suspend();
      else
        resume();
      return 0;
    case effEditGetRect:
      // ptr is where the editor stores the address of its rectangle.
      if (editor == nullptr || ptr == nullptr) return 0;
      return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
      if (editor == nullptr) return 0;
      return editor->open(ptr) ? 1 : 0;
    case effEditClose:
      if (editor != nullptr) editor->close();
      return 0;
    case effEditIdle:
      if (editor != nullptr) editor->idle();
      return 0;
    case effIdentify:
      return effIdentifyAnswer;
    case effGetChunk:
      if (ptr == nullptr) return 0;
      // A nonzero index asks for the current program alone, 0 for the whole bank. The result is
      // the chunk's size in bytes.
      return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
      return setChunk(ptr, static_cast<int32>(value), index != 0);
    // 0 tells the host that a request is not supported.
    default:
      return 0;
  }
}

}  // namespace qorv::vst2
