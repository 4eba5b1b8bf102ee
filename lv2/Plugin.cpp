// The LV2 plug-in: six audio inputs and outputs and the Gain port over the
// format-neutral core. The host's ports are plain pointers that connect_port
// sets and run reads, both in the audio class of calls: no atomics needed.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "Identity.h"
#include "Instance.h"

namespace qorv::lv2 {
namespace {

struct Plugin {
  Instance instance;
  const float* inputs[kMaxChannels]{};
  float* outputs[kMaxChannels]{};
  const float* gain = nullptr;
};

// The engine does not depend on the sample rate, and the VST 2.4 plug-in
// takes any rate a host announces. What no audio stream can have is refused.
bool usableRate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// A feature's data by its URI. The rules forbid a null URI, but a check
// costs nothing where a crash would take the host down.
const void* feature(const LV2_Feature* const* features, const char* uri) {
  for (; features != nullptr && *features != nullptr; ++features)
    if ((*features)->URI != nullptr && std::strcmp((*features)->URI, uri) == 0)
      return (*features)->data;
  return nullptr;
}

// The largest block the host announces (maximum, else nominal length), or 0.
std::uint32_t announcedBlockLength(const LV2_Feature* const* features) {
  const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
  const auto* options =
      static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
  if (map == nullptr || map->map == nullptr || options == nullptr) return 0;
  const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
  const LV2_URID maxKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID nominalKey = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
  std::uint32_t nominal = 0;
  for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
    if (o->type != intType || o->size != sizeof(std::int32_t) || o->value == nullptr) continue;
    std::int32_t value = 0;
    std::memcpy(&value, o->value, sizeof value);
    if (value <= 0) continue;
    if (o->key == maxKey) return static_cast<std::uint32_t>(value);
    if (o->key == nominalKey) nominal = static_cast<std::uint32_t>(value);
  }
  return nominal;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
  if (!usableRate(rate)) return nullptr;
  auto* plugin = new (std::nothrow) Plugin;
  if (plugin == nullptr) return nullptr;
  plugin->instance.setGain(gainOfDb(kDefaultGainDb));
  // Without the host's block length, or the memory, only buffers that form
  // a cycle lose exactness.
  plugin->instance.prepare(announcedBlockLength(features));
  return plugin;
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
  auto* instance = static_cast<Plugin*>(handle);
  if (port < kFirstOutput)
    instance->inputs[port - kFirstInput] = static_cast<const float*>(data);
  else if (port < kGainPort)
    instance->outputs[port - kFirstOutput] = static_cast<float*>(data);
  else if (port == kGainPort)
    instance->gain = static_cast<const float*>(data);
}

// A new instance's carried state, so that what a host ran before (Ardour's
// probe block on one shared buffer) does not shape the first real block.
void activate(LV2_Handle handle) { static_cast<Plugin*>(handle)->instance.activate(true); }

// Audio thread: no allocation, locks or system calls. Gain is read once per
// call, as the VST 2.4 plug-in reads it once per block. An unconnected Gain
// keeps the last value; an unconnected audio port leaves its channel alone.
// A run of 0 frames (LV2 allows it to update control outputs) is no block:
// the stream goes on as if it had not come.
void run(LV2_Handle handle, std::uint32_t frames) {
  auto* plugin = static_cast<Plugin*>(handle);
  if (frames == 0) return;
  if (plugin->gain != nullptr) plugin->instance.engine().setGain(gainOfPortValue(*plugin->gain));
  // Blocks beyond what the core's frame count holds are cut into parts; no
  // host sends them, but none is left unprocessed.
  constexpr std::uint32_t kMaxPart = std::numeric_limits<std::int32_t>::max();
  const float* inputs[kMaxChannels];
  float* outputs[kMaxChannels];
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t part = frames - done < kMaxPart ? frames - done : kMaxPart;
    for (int ch = 0; ch < kMaxChannels; ++ch) {
      inputs[ch] = plugin->inputs[ch] != nullptr ? plugin->inputs[ch] + done : nullptr;
      outputs[ch] = plugin->outputs[ch] != nullptr ? plugin->outputs[ch] + done : nullptr;
    }
    plugin->instance.process(inputs, outputs, static_cast<std::int32_t>(part));
    done += part;
  }
}

// The next activate resets what run carries.
void deactivate(LV2_Handle handle) { static_cast<Plugin*>(handle)->instance.deactivate(); }

void cleanup(LV2_Handle handle) { delete static_cast<Plugin*>(handle); }

const void* extensionData(const char*) { return nullptr; }

constexpr LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                        run,        deactivate,  cleanup,     extensionData};

}  // namespace
}  // namespace qorv::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index == 0 ? &qorv::lv2::kDescriptor : nullptr;
}
