// The LV2 plug-in: six audio inputs and outputs and the Gain port over the
// format-neutral core. The host's ports are plain pointers that connect_port
// sets and run reads, both in the audio class of calls: no atomics needed.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "Identity.h"
#include "Processor.h"

namespace qorv::lv2 {
namespace {

struct Instance {
  Processor processor;
  const float* inputs[kMaxChannels]{};
  float* outputs[kMaxChannels]{};
  const float* gain = nullptr;
};

// The engine does not depend on the sample rate, and the VST 2.4 plug-in
// takes any rate a host announces. What no audio stream can have is refused.
bool usableRate(double rate) { return std::isfinite(rate) && rate > 0.0; }

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
  if (!usableRate(rate)) return nullptr;
  auto* instance = new (std::nothrow) Instance;
  if (instance != nullptr) instance->processor.setGain(gainOfDb(kDefaultGainDb));
  return instance;
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
  auto* instance = static_cast<Instance*>(handle);
  if (port < kFirstOutput)
    instance->inputs[port - kFirstInput] = static_cast<const float*>(data);
  else if (port < kGainPort)
    instance->outputs[port - kFirstOutput] = static_cast<float*>(data);
  else if (port == kGainPort)
    instance->gain = static_cast<const float*>(data);
}

// A new instance's carried state, so that what a host ran before (Ardour's
// probe block on one shared buffer) does not shape the first real block.
void activate(LV2_Handle handle) { static_cast<Instance*>(handle)->processor.resetState(); }

// Audio thread: no allocation, locks or system calls. Gain is read once per
// call, as the VST 2.4 plug-in reads it once per block. An unconnected Gain
// keeps the last value; an unconnected audio port leaves its channel alone.
void run(LV2_Handle handle, std::uint32_t frames) {
  auto* instance = static_cast<Instance*>(handle);
  if (instance->gain != nullptr) instance->processor.setGain(gainOfPortValue(*instance->gain));
  // Blocks beyond what the core's frame count holds are cut into parts; no
  // host sends them, but none is left unprocessed.
  constexpr std::uint32_t kMaxPart = std::numeric_limits<std::int32_t>::max();
  if (frames <= kMaxPart) {
    instance->processor.process(instance->inputs, instance->outputs, kMaxChannels,
                                static_cast<std::int32_t>(frames));
    return;
  }
  const float* inputs[kMaxChannels];
  float* outputs[kMaxChannels];
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t part = frames - done < kMaxPart ? frames - done : kMaxPart;
    for (int ch = 0; ch < kMaxChannels; ++ch) {
      inputs[ch] = instance->inputs[ch] != nullptr ? instance->inputs[ch] + done : nullptr;
      outputs[ch] = instance->outputs[ch] != nullptr ? instance->outputs[ch] + done : nullptr;
    }
    instance->processor.process(inputs, outputs, kMaxChannels, static_cast<std::int32_t>(part));
    done += part;
  }
}

// Nothing to stop or release: the next activate resets what run carries.
void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* extensionData(const char*) { return nullptr; }

constexpr LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                        run,        deactivate,  cleanup,     extensionData};

}  // namespace
}  // namespace qorv::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index == 0 ? &qorv::lv2::kDescriptor : nullptr;
}
