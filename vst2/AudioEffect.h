// The base layer: owns the AEffect record that the host holds and turns each
// host request into a call of a virtual operation, true/false answered as 1/0.
#pragma once

#include <atomic>

#include "AEffEditor.h"
#include "Abi.h"

namespace qorv::vst2 {

class AudioEffect {
 public:
  AudioEffect(audioMasterCallback audioMaster, int32 numPrograms, int32 numParams);
  virtual ~AudioEffect();

  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  // The request router for the 1.0 requests; AudioEffectX adds the rest.
  virtual intptr dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt);

  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}
  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(int32 size) { blockSize = size; }

  // Audio thread. The base versions write nothing.
  virtual void processReplacing(float**, float**, int32) {}
  virtual void processDoubleReplacing(double**, double**, int32) {}
  virtual void process(float**, float**, int32) {}

  virtual void setParameter(int32, float) {}
  virtual float getParameter(int32) { return 0.0f; }
  // Any thread: stores through setParameter, then tells the host.
  virtual void setParameterAutomated(int32 index, float value);

  virtual void setProgram(int32 program) { curProgram.store(program, std::memory_order_relaxed); }
  virtual int32 getProgram() { return curProgram.load(std::memory_order_relaxed); }
  virtual void setProgramName(char*) {}
  virtual void getProgramName(char* name) { *name = 0; }
  virtual void getParameterLabel(int32, char* label) { *label = 0; }
  virtual void getParameterDisplay(int32, char* text) { *text = 0; }
  virtual void getParameterName(int32, char* text) { *text = 0; }
  virtual int32 getChunk(void**, bool) { return 0; }
  virtual int32 setChunk(void*, int32, bool) { return 0; }

  // Gesture brackets from the editor (UI thread).
  virtual bool beginEdit(int32 index);
  virtual bool endEdit(int32 index);
  // Gives the host idle time while the editor tracks the mouse.
  virtual void masterIdle();
  // Asks the host to give the editor's window a new size (UI thread);
  // false where the host cannot.
  bool sizeWindow(int32 width, int32 height);
  // Whether the host says it can do what text names (audioMasterCanDo).
  bool canHostDo(const char* text);

  // Records the editor and sets or clears effFlagsHasEditor.
  virtual void setEditor(AEffEditor* newEditor);
  AEffEditor* getEditor() const { return editor; }

  AEffect* getAeffect() { return &cEffect; }
  audioMasterCallback getAudioMaster() const { return audioMaster; }
  float getSampleRate() const { return sampleRate; }
  int32 getBlockSize() const { return blockSize; }

  void setNumInputs(int32 inputs) { cEffect.numInputs = inputs; }
  void setNumOutputs(int32 outputs) { cEffect.numOutputs = outputs; }
  void setUniqueID(int32 id) { cEffect.uniqueID = id; }
  void setInitialDelay(int32 delay) { cEffect.initialDelay = delay; }
  void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
  void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
  void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
  void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }

 protected:
  intptr callHost(int32 opcode, int32 index = 0, intptr value = 0, void* ptr = nullptr,
                  float opt = 0.0f);
  void setFlag(int32 flag, bool state);

  audioMasterCallback audioMaster;
  AEffEditor* editor = nullptr;
  float sampleRate = 44100.0f;
  int32 blockSize = 1024;
  int32 numPrograms;
  int32 numParams;
  // Read and written by program requests from any host thread; one whole
  // store suffices, so relaxed order.
  std::atomic<int32> curProgram{0};
  AEffect cEffect;
};

}  // namespace qorv::vst2
