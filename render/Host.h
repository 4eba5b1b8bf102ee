// A small VST 2.4 host: loads a plug-in library with dlopen and drives
// instances of it only through the AEffect record, in the order a
// workstation uses. No libsndfile, no cairo: samples in, samples out.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Layout.h"
#include "vst2/Abi.h"

namespace qorv::render {

using PluginEntry = vst2::AEffect* (*)(vst2::audioMasterCallback);

// Our answers to the plug-in's calls; an instance's record carries it in `user`.
struct HostContext {
  float sampleRate = 44100.0f;
  vst2::int32 blockSize = 1024;
};

// The host callback every instance gets (audioMasterVersion answers 2400).
vst2::intptr hostCallback(vst2::AEffect* effect, vst2::int32 opcode, vst2::int32 index,
                          vst2::intptr value, void* ptr, float opt);

class PluginLibrary {
 public:
  // On failure: null, and error says what is wrong with the file.
  static std::unique_ptr<PluginLibrary> load(const std::string& path, std::string& error);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& path() const { return path_; }
  PluginEntry entry() const { return entry_; }

 private:
  PluginLibrary() = default;
  std::string path_;
  void* handle_ = nullptr;
  PluginEntry entry_ = nullptr;
};

// One plug-in instance from the entry call to effClose. Not shared between
// threads: each file gets its own.
class Instance {
 public:
  // Calls the entry point, checks the record, sends effOpen.
  static std::unique_ptr<Instance> create(const PluginLibrary& library, std::string& error);
  // Switches the effect off if it is on, then sends effClose.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  vst2::AEffect* effect() const { return effect_; }
  vst2::intptr dispatch(vst2::int32 opcode, vst2::int32 index = 0, vst2::intptr value = 0,
                        void* ptr = nullptr, float opt = 0.0f) const;

  // effSetSampleRate, effSetBlockSize, the speaker arrangement for the
  // channel count, effMainsChanged 1, then Gain (the parameter of that name:
  // Qorv's third, Qorv Lookahead's first). On failure the effect stays off
  // and error says why.
  bool start(double sampleRate, int blockSize, int channels, int gainDb, std::string& error);
  // The same for a given layout (a file's own channel map).
  bool start(double sampleRate, int blockSize, const Layout& layout, int gainDb,
             std::string& error);

  // The Ceiling setting (0 … 61, see Options.h), once started; false and
  // error when the plug-in has no parameter of that name.
  bool setCeiling(int setting, std::string& error);

  // The index of the parameter the plug-in names so, or -1.
  int parameterIndex(std::string_view name) const;

  // Frames of output the plug-in holds back (its initialDelay), as it says
  // once started; never negative.
  int latency() const;

  // The plug-in's buffers for channel ch < channels(); the host fills the
  // inputs before process() and reads the outputs after it.
  float* input(int ch) { return inputs_[static_cast<std::size_t>(ch)]; }
  const float* output(int ch) const { return outputs_[static_cast<std::size_t>(ch)]; }
  int channels() const { return channels_; }

  // One processReplacing call of frames <= the block size. Every output buffer
  // is cleared first, and the inputs the file does not use are zero: the
  // plug-in writes only the channels it has agreed to.
  void process(int frames);

  // effMainsChanged 0.
  void stop();

 private:
  Instance() = default;
  HostContext context_;
  vst2::AEffect* effect_ = nullptr;
  bool on_ = false;
  int channels_ = 0;
  int block_ = 0;
  std::vector<float> storage_;
  std::vector<float*> inputs_, outputs_;
};

// Who made the plug-in, as it says itself.
struct PluginIdentity {
  std::string name, product, vendor;
  long long vendorVersion = 0;
  bool hasCeiling = false;  // a Ceiling parameter: Qorv Lookahead
};
PluginIdentity identify(const Instance& instance);

// What a host learns of the plug-in, as text for --info.
std::string describePlugin(const Instance& instance, const std::string& path);

}  // namespace qorv::render
