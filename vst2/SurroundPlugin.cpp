#include "SurroundPlugin.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "Parameters.h"
#include "ProgramChunk.h"

#if QORV_WITH_EDITOR
#include "Gui.h"
#endif

namespace qorv::vst2 {

namespace {

// The chunk a host hands over, read once.
class ChunkSource final : public ByteSource {
 public:
  explicit ChunkSource(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
  std::int64_t read(std::uint8_t* data, std::size_t capacity) noexcept override {
    const std::size_t n = std::min(capacity, bytes.size() - at);
    std::memcpy(data, bytes.data() + at, n);
    at += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

class ChunkSink final : public ByteSink {
 public:
  explicit ChunkSink(std::span<std::uint8_t> room) : room(room) {}
  bool write(const std::uint8_t* data, std::size_t n) noexcept override {
    if (n > room.size() - size) return false;
    std::memcpy(room.data() + size, data, n);
    size += n;
    return true;
  }
  std::size_t size = 0;

 private:
  std::span<std::uint8_t> room;
};

}  // namespace

SurroundPlugin::SurroundPlugin(vst2::audioMasterCallback audioMaster,
                               const Description& description)
    : Plugin(audioMaster, description) {
  const auto channels = static_cast<vst2::int32>(description.maxChannels());
  setNumInputs(channels);
  setNumOutputs(channels);
  // Until the host tells, the base layer's rate: what resume prepares for.
  setInitialDelay(static_cast<vst2::int32>(description.latencyAt(getSampleRate())));
  // Qorv has always left saving its parameters and programs to the host
  // itself; the Lookahead hands over the core's state.
  programsAreChunks(instance.isLookahead());
  try {
    if (!allocateArrangement(&inputArrangement, channels)) throw std::bad_alloc();
    inputArrangement->type = vst2::kSpeakerArr51;
    if (!allocateArrangement(&outputArrangement, channels)) throw std::bad_alloc();
    outputArrangement->type = vst2::kSpeakerArr51;
#if QORV_WITH_EDITOR
    // Registers itself with setEditor, which sets effFlagsHasEditor.
    if (instance.isLookahead())
      editor = new LookaheadGui(this, instance);
    else
      editor = new SDEditor(this);
#endif
  } catch (...) {
    // The destructor does not run for a half-built object.
    releaseArrangements();
    throw;
  }
}

SurroundPlugin::~SurroundPlugin() { releaseArrangements(); }

void SurroundPlugin::releaseArrangements() {
  deallocateArrangement(&inputArrangement);
  deallocateArrangement(&outputArrangement);
}

void SurroundPlugin::open() { opened = true; }

// Switching Qorv off and on keeps Gain, the programs and the engine's
// carried state, and asks the host for nothing: not Plugin's resume. The
// Lookahead's stream starts afresh, so that what its delay lines held
// before is not heard after the host's gap; a rate announced while it ran
// takes effect here.
void SurroundPlugin::resume() {
  if (instance.isLookahead()) {
    prepareStream();
    instance.activate(true);
  }
  resumed.store(true, std::memory_order_relaxed);
}

void SurroundPlugin::suspend() {
  resumed.store(false, std::memory_order_relaxed);
  if (instance.isLookahead()) instance.deactivate();
}

void SurroundPlugin::setSampleRate(float rate) {
  Plugin::setSampleRate(rate);
  if (instance.isLookahead() && !resumed.load(std::memory_order_relaxed)) prepareStream();
}

// Hosts announce the block size while the effect is off; the scratch for
// crossed buffers is sized then, never under a running block. Until a host
// announces one (some never do), Qorv's blocks take the processor's own
// order.
void SurroundPlugin::setBlockSize(vst2::int32 size) {
  Plugin::setBlockSize(size);
  if (resumed.load(std::memory_order_relaxed) || size <= 0) return;
  if (instance.isLookahead())
    prepareStream();
  else
    instance.prepare(static_cast<std::uint32_t>(size));
}

void SurroundPlugin::prepareStream() {
  // A rate that is not one, or memory that runs out, keeps what was there.
  if (!instance.prepare(static_cast<double>(getSampleRate()),
                        static_cast<std::uint32_t>(std::max(getBlockSize(), vst2::int32{1}))))
    return;
  const auto delay = static_cast<vst2::int32>(instance.latency());
  if (delay == cEffect.initialDelay) return;
  setInitialDelay(delay);
  // Hosts read initialDelay again when told; one that does not know the
  // effect yet reads it when it does.
  if (opened) callHost(vst2::audioMasterIOChanged);
}

// A change counts from the start of the block that follows it, and a state
// loaded on the main thread from the start of the next block.
void SurroundPlugin::processReplacing(float** inputs, float** outputs, vst2::int32 sampleFrames) {
  instance.takeLoadedState();
  instance.process(inputs, outputs, sampleFrames);
}

void SurroundPlugin::setParameter(vst2::int32 index, float value) {
  Plugin::setParameter(index, value);
#if QORV_WITH_EDITOR
  // The only editor this effect ever has is one of the kit's.
  if (editor != nullptr) static_cast<vst2::AEffGUIEditor*>(editor)->setParameter(index, value);
#endif
}

bool SurroundPlugin::setSpeakerArrangement(vst2::VstSpeakerArrangement* pluginInput,
                                           vst2::VstSpeakerArrangement* pluginOutput) {
  if (pluginOutput == nullptr || pluginInput == nullptr) return false;
  // A host may propose the very records it got from getSpeakerArrangement, so
  // both new records are built before either old one is released.
  bool result = true;
  vst2::VstSpeakerArrangement* input = nullptr;
  // A negative count is as unusable as too many: both fall back to 5.1.
  if (pluginInput->numChannels > kMaxChannels || pluginInput->numChannels < 0) {
    result = false;
    if (allocateArrangement(&input, kMaxChannels)) input->type = vst2::kSpeakerArr51;
  } else if (!matchArrangement(&input, pluginInput)) {
    result = false;  // out of memory: the previous record stays
  }
  const vst2::VstSpeakerArrangement* inputNow = input != nullptr ? input : inputArrangement;
  vst2::VstSpeakerArrangement* output = nullptr;
  if (pluginOutput->numChannels != inputNow->numChannels) {
    result = false;
    matchArrangement(&output, inputNow);
  } else if (!matchArrangement(&output, pluginOutput)) {
    result = false;
  }
  if (input != nullptr) {
    deallocateArrangement(&inputArrangement);
    inputArrangement = input;
  }
  if (output != nullptr) {
    deallocateArrangement(&outputArrangement);
    outputArrangement = output;
  }
  instance.setChannels(inputArrangement->numChannels);
  return result;
}

bool SurroundPlugin::getSpeakerArrangement(vst2::VstSpeakerArrangement** pluginInput,
                                           vst2::VstSpeakerArrangement** pluginOutput) {
  *pluginInput = inputArrangement;
  *pluginOutput = outputArrangement;
  return true;
}

vst2::int32 SurroundPlugin::getVendorVersion() { return instance.description().version.vst2(); }

vst2::int32 SurroundPlugin::getPlugCategory() { return vst2::kPlugSurroundFx; }

// The bank chunk is the core's state (every program's Gain, Ceiling and
// name, and the current program); a program chunk is the current program
// alone (ProgramChunk.h).
vst2::int32 SurroundPlugin::getChunk(void** data, bool isPreset) {
  if ((cEffect.flags & vst2::effFlagsProgramChunks) == 0) return 0;
  std::size_t size = 0;
  if (isPreset) {
    const std::int32_t p = curProgram.load(std::memory_order_relaxed);
    ProgramRecord record;
    record.gain = instance.programGain(p);
    record.ceiling = instance.programCeiling(p);
    copyText(record.name.data(), instance.programName(p), kProgramNameSize - 1);
    const auto bytes = encodeProgramChunk(record);
    std::memcpy(chunk.data(), bytes.data(), bytes.size());
    size = bytes.size();
  } else {
    ChunkSink sink(chunk);
    if (!instance.saveState(sink)) return 0;
    size = sink.size;
  }
  *data = chunk.data();
  return static_cast<vst2::int32>(size);
}

// Foreign (Qorv's state among them) or damaged bytes answer 0 and change
// nothing.
vst2::int32 SurroundPlugin::setChunk(void* data, vst2::int32 byteSize, bool isPreset) {
  if ((cEffect.flags & vst2::effFlagsProgramChunks) == 0) return 0;
  if (data == nullptr || byteSize <= 0) return 0;
  const std::span bytes(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(byteSize));
  if (isPreset) {
    ProgramRecord record;
    if (!decodeProgramChunk(bytes, record)) return 0;
    instance.setProgramName(curProgram.load(std::memory_order_relaxed), record.name.data());
    for (const ParameterInfo& p : instance.description().parameters)
      setParameter(static_cast<vst2::int32>(p.vst2Index),
                   p.kind == ParameterKind::Ceiling ? record.ceiling : record.gain);
    return 1;
  }
  ChunkSource source(bytes);
  if (!instance.loadState(source)) return 0;
  curProgram.store(instance.currentProgram(), std::memory_order_relaxed);
  return 1;
}

}  // namespace qorv::vst2
