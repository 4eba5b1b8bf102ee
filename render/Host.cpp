/*
 * Loads a VST 2.4 library and runs effects from it. The path is load(), create(), start(), then
 * process() for each block; stop() or the destructor switches the effect off. The plug-in calls
 * back through hostCallback(), which finds the instance's sample rate and block size through the
 * record's user pointer. Failures come back as null or false with a text in error. An Instance
 * keeps no reference to its PluginLibrary, so the library has to outlive it: destroying the
 * library unloads the code that the instance calls.
 */
#include "Host.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Layout.h"
#include "Options.h"

namespace qorv::render {
namespace {

// Plug-ins declaring more buffers than this are not taken seriously.
constexpr vst2::int32 kMaxPluginChannels = 64;

// size counts the terminating zero; longer text is cut to fit.
void copyText(void* ptr, std::size_t size, const char* text) {
  if (ptr == nullptr) return;
  std::snprintf(static_cast<char*>(ptr), size, "%s", text);
}

}  // namespace

vst2::intptr hostCallback(vst2::AEffect* effect, vst2::int32 opcode, vst2::int32 /*index*/,
                          vst2::intptr /*value*/, void* ptr, float /*opt*/) {
  // During the entry call the record does not exist yet, and until create()
  // has stored the context `user` is null.
  const HostContext* context =
      effect != nullptr ? static_cast<const HostContext*>(effect->user) : nullptr;
  switch (opcode) {
    case vst2::audioMasterVersion:
      return vst2::kVstVersion;
    case vst2::audioMasterGetSampleRate:
      // The rate is cut to a whole number. Between create() and start() the answer is the
      // context's default, 44100.
      return context != nullptr ? static_cast<vst2::intptr>(context->sampleRate) : 0;
    case vst2::audioMasterGetBlockSize:
      return context != nullptr ? context->blockSize : 0;
    case vst2::audioMasterGetVendorString:
      copyText(ptr, vst2::kVstMaxVendorStrLen, "Tellvane");
      return 1;
    case vst2::audioMasterGetProductString:
      copyText(ptr, vst2::kVstMaxProductStrLen, "qorv-render");
      return 1;
    default:
      return 0;  // no time info, no idle, no automation recording
  }
}

std::unique_ptr<PluginLibrary> PluginLibrary::load(const std::string& path, std::string& error) {
  struct stat st {};
  // Asking for the file's status first gives the system's own reason for a missing file. stat
  // follows symbolic links, so a link to a library passes the check below.
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": cannot read the plug-in: " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": the plug-in is not a regular file";
    return nullptr;
  }
  // A name without a slash would be looked up in the library path instead.
  const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  // The constructor is private, which rules out make_unique. From here on, an early return
  // destroys the object and so closes whatever was opened.
  std::unique_ptr<PluginLibrary> library(new PluginLibrary);
  library->path_ = path;
  // RTLD_NOW makes an unresolved function fail here, with a message, and not later in the middle
  // of processing. RTLD_LOCAL keeps the plug-in's symbols from being used to resolve those of
  // libraries loaded later.
  library->handle_ = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library->handle_ == nullptr) {
    // Reading dlerror() also clears it, so the text is fetched once and kept.
    const char* why = ::dlerror();
    error = path + ": not a loadable plug-in library (" + (why ? why : "dlopen failed") + ")";
    return nullptr;
  }
  void* symbol = ::dlsym(library->handle_, "VSTPluginMain");
  // Plug-ins may export their entry point under this older name instead.
  if (symbol == nullptr) symbol = ::dlsym(library->handle_, "main");
  if (symbol == nullptr) {
    error = path + ": not a VST 2.4 plug-in (no VSTPluginMain or main entry point)";
    return nullptr;
  }
  library->entry_ = reinterpret_cast<PluginEntry>(symbol);
  return library;
}

PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

// The record is checked before an Instance exists, because the destructor calls the dispatcher
// without testing it.
std::unique_ptr<Instance> Instance::create(const PluginLibrary& library, std::string& error) {
  vst2::AEffect* effect = library.entry()(hostCallback);
  if (effect == nullptr) {
    error = library.path() + ": the plug-in's entry point gave no effect (null answer)";
    return nullptr;
  }
  if (effect->magic != vst2::kEffectMagic) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(effect->magic));
    error = library.path() + ": not a VST 2.4 plug-in (wrong magic " + hex + ")";
    // A record without the magic is not known to be closable; leave it be.
    return nullptr;
  }
  if (effect->dispatcher == nullptr) {
    error = library.path() + ": not a VST 2.4 plug-in (no dispatcher)";
    return nullptr;
  }
  std::unique_ptr<Instance> instance(new Instance);
  instance->effect_ = effect;
  // Set before effOpen, so that a plug-in asking for the rate or block size while opening finds a
  // context. The Instance lives on the heap, so this address holds even when the unique_ptr is
  // moved.
  effect->user = &instance->context_;
  instance->dispatch(vst2::effOpen);
  return instance;
}

Instance::~Instance() {
  if (effect_ == nullptr) return;
  // The effect must be switched off before it is closed; the record is not used after effClose.
  stop();
  dispatch(vst2::effClose);
}

vst2::intptr Instance::dispatch(vst2::int32 opcode, vst2::int32 index, vst2::intptr value,
                                void* ptr, float opt) const {
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

bool Instance::start(double sampleRate, int blockSize, int channels, int gainDb,
                     std::string& error) {
  const Layout layout = layoutFor(channels);
  if (layout.speakers.empty()) {
    error = "no speaker arrangement for " + std::to_string(channels) + " channels";
    return false;
  }
  return start(sampleRate, blockSize, layout, gainDb, error);
}

// Tests what it can before it changes any state. The arrangement can only be refused after the
// rate and block size are sent, but still before the effect is switched on.
bool Instance::start(double sampleRate, int blockSize, const Layout& layout, int gainDb,
                     std::string& error) {
  const int channels = static_cast<int>(layout.speakers.size());
  const vst2::int32 ins = effect_->numInputs, outs = effect_->numOutputs;
  if (effect_->processReplacing == nullptr) {
    error = "the plug-in has no processReplacing";
    return false;
  }
  // Spare buffers are allowed: a stereo file runs in a plug-in with six inputs and outputs. The
  // upper bound also limits the allocation below.
  if (ins < channels || outs < channels || ins > kMaxPluginChannels || outs > kMaxPluginChannels) {
    error = "the plug-in has " + std::to_string(ins) + " inputs and " + std::to_string(outs) +
            " outputs; the file has " + std::to_string(channels) + " channels";
    return false;
  }
  const int gain = parameterIndex("Gain");
  if (gain < 0) {
    error = "the plug-in has no Gain parameter";
    return false;
  }
  if (layout.speakers.empty()) {
    error = "no speaker arrangement for the file's channels";
    return false;
  }

  // Stored before the first dispatch, so a plug-in that calls back from within it already gets the
  // new values.
  context_.sampleRate = static_cast<float>(sampleRate);
  context_.blockSize = blockSize;
  channels_ = channels;
  block_ = blockSize;
  const std::size_t frames = static_cast<std::size_t>(blockSize);
  // One allocation holds the inputs followed by the outputs, a block each. With 6 and 6 at 1024
  // frames it has 12288 floats, and output 0 starts at 6144. It must be sized before the pointers
  // are taken, since resizing could move it.
  storage_.assign(static_cast<std::size_t>(ins + outs) * frames, 0.0f);
  inputs_.clear();
  outputs_.clear();
  for (vst2::int32 i = 0; i < ins; ++i) inputs_.push_back(storage_.data() + i * frames);
  for (vst2::int32 i = 0; i < outs; ++i) outputs_.push_back(storage_.data() + (ins + i) * frames);

  dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  dispatch(vst2::effSetBlockSize, 0, blockSize);
  vst2::VstSpeakerArrangement in{}, out{};
  fillArrangement(layout, in);
  fillArrangement(layout, out);
  // The input arrangement travels as an address in the integer argument, the output one as the
  // pointer. Only an answer of 1 counts as agreement.
  if (dispatch(vst2::effSetSpeakerArrangement, 0, reinterpret_cast<vst2::intptr>(&in), &out) != 1) {
    const std::string_view name = arrangementName(layout.type);
    error = "the plug-in refused the " +
            (name.empty() ? std::to_string(channels) + "-channel" : std::string(name)) +
            " speaker arrangement";
    return false;
  }
  dispatch(vst2::effMainsChanged, 0, 1);
  // Set only once the effect is on, so stop() sends nothing after a failed start.
  on_ = true;
  effect_->setParameter(effect_, gain, gainParameterValue(gainDb));
  return true;
}

bool Instance::setCeiling(int setting, std::string& error) {
  const int index = parameterIndex("Ceiling");
  if (index < 0) {
    error =
        "the plug-in has no Ceiling parameter; --lookahead takes Qorv Lookahead "
        "(qorv-lookahead.so)";
    return false;
  }
  effect_->setParameter(effect_, index, ceilingParameterValue(setting));
  return true;
}

int Instance::parameterIndex(std::string_view name) const {
  // The count is the plug-in's own, so it is capped at 1024; zero or less skips the loop and gives
  // -1.
  const vst2::int32 count = std::min(effect_->numParams, vst2::int32{1024});
  for (vst2::int32 i = 0; i < count; ++i) {
    // Room beyond the 8 characters the format allows: plug-ins overrun it.
    char text[64] = {};
    dispatch(vst2::effGetParamName, i, 0, text);
    // Ends the text even if the plug-in filled the whole buffer. The comparison is exact, and the
    // first match wins.
    text[sizeof text - 1] = '\0';
    if (name == text) return i;
  }
  return -1;
}

int Instance::latency() const { return std::max(effect_->initialDelay, vst2::int32{0}); }

void Instance::process(int frames) {
  const std::size_t n = static_cast<std::size_t>(frames);
  // Cleared again for each block, since the plug-in gets writable pointers to its inputs. With a
  // stereo file and six inputs, these are inputs 2 to 5.
  for (std::size_t ch = static_cast<std::size_t>(channels_); ch < inputs_.size(); ++ch)
    std::fill_n(inputs_[ch], n, 0.0f);
  for (float* out : outputs_) std::fill_n(out, n, 0.0f);
  effect_->processReplacing(effect_, inputs_.data(), outputs_.data(), frames);
}

void Instance::stop() {
  // Makes a second call harmless, so the destructor can follow an explicit stop().
  if (!on_) return;
  dispatch(vst2::effMainsChanged, 0, 0);
  on_ = false;
}

}  // namespace qorv::render
