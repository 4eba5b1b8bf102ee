// The LV2 plug-ins of qorv.lv2 over the format-neutral core, one binding for
// every description: the six audio inputs and outputs, a control port per
// parameter, and for a plug-in with latency its latency output. The host's
// ports are plain pointers that connect_port sets and run reads, both in the
// audio class of calls: no atomics needed.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "Identity.h"
#include "Instance.h"

namespace qorv::lv2 {
namespace {

// A channel's meter as its ports hold it: the largest of the last few
// buckets of runs, each bucket a third of the hold time, so a value stays
// between kMeterHoldMs and 4/3 of it. Audio thread only.
struct MeterHold {
  static constexpr int kBuckets = 4;
  std::array<float, kBuckets> depth{};  // dB below the target, ≥ 0
  std::array<float, kBuckets> peak{};   // linear
  void push(const MeterReading& m) {
    depth[0] = std::max(depth[0], -m.reductionDb);
    peak[0] = std::max(peak[0], m.truePeak);
  }
  void rotate() {
    for (int i = kBuckets - 1; i > 0; --i) {
      depth[static_cast<std::size_t>(i)] = depth[static_cast<std::size_t>(i - 1)];
      peak[static_cast<std::size_t>(i)] = peak[static_cast<std::size_t>(i - 1)];
    }
    depth[0] = peak[0] = 0.0f;
  }
  float reductionDb() const {
    return std::max(-*std::max_element(depth.begin(), depth.end()), kReductionFloorDb);
  }
  float peakDb() const {
    const float p = *std::max_element(peak.begin(), peak.end());
    return p > 0.0f ? std::max(20.0f * std::log10(p), kPeakFloorDb) : kPeakFloorDb;
  }
};

struct Plugin {
  Plugin(const Bundled& bundled, const Description& description)
      : bundled(bundled), instance(description), ports(description) {}

  const Bundled& bundled;
  Instance instance;
  Ports ports;
  const float* inputs[kMaxChannels]{};
  float* outputs[kMaxChannels]{};
  const float* controls[kMaxParameters]{};  // by the description's parameter index
  float* latency = nullptr;
  float* reduction[kMaxChannels]{};
  float* peak[kMaxChannels]{};
  std::array<MeterHold, kMaxChannels> holds{};
  std::uint32_t bucketFrames = 1;
  std::uint32_t bucketFilled = 0;
  // Whether a meter port is connected, and so the core asked to measure.
  bool metersConnected = false;
  // The saved bank's property and its type; 0 without the host's URID map.
  LV2_URID bankKey = 0;
  LV2_URID chunkType = 0;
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

const LV2_URID_Map* uridMap(const LV2_Feature* const* features) {
  const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
  return map != nullptr && map->map != nullptr ? map : nullptr;
}

// The largest block the host announces (maximum, else nominal length), or 0.
std::uint32_t announcedBlockLength(const LV2_Feature* const* features) {
  const LV2_URID_Map* map = uridMap(features);
  const auto* options =
      static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
  if (map == nullptr || options == nullptr) return 0;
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

// The bank's property: the plug-in's URI and ":bank".
std::string bankKeyUri(const Description& d) { return std::string(d.lv2Uri) + ":bank"; }

const LV2_Descriptor* descriptorAt(std::uint32_t index);

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                       const LV2_Feature* const* features) {
  if (!usableRate(rate)) return nullptr;
  std::uint32_t which = 0;
  while (which < kNumBundled && descriptorAt(which) != descriptor) ++which;
  if (which == kNumBundled) return nullptr;
  const Bundled& bundled = kBundled[which];
  const Description& description = bundled.description();
  Plugin* plugin = nullptr;
  try {
    plugin = new Plugin(bundled, description);
    if (const LV2_URID_Map* map = uridMap(features); map != nullptr && bundled.savesBank) {
      plugin->bankKey = map->map(map->handle, bankKeyUri(description).c_str());
      plugin->chunkType = map->map(map->handle, LV2_ATOM__Chunk);
    }
  } catch (const std::bad_alloc&) {
    delete plugin;
    return nullptr;
  }
  for (std::uint32_t i = 0; i < plugin->ports.parameters; ++i) {
    const ParameterInfo& info = description.parameters[i];
    plugin->instance.setParameter(i, normalisedOfStep(info, info.defaultValue));
  }
  // Without the host's block length, or the memory, only buffers that form
  // a cycle lose exactness. The lookahead path cannot run without its
  // engine for the rate: no memory for it is a failed instantiation.
  if (!plugin->instance.prepare(rate, announcedBlockLength(features)) &&
      plugin->instance.isLookahead()) {
    delete plugin;
    return nullptr;
  }
  plugin->bucketFrames = std::max<std::uint32_t>(
      1, static_cast<std::uint32_t>(rate * kMeterHoldMs / 1000.0 /
                                    static_cast<double>(MeterHold::kBuckets - 1)));
  return plugin;
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
  auto* plugin = static_cast<Plugin*>(handle);
  const Ports& p = plugin->ports;
  if (port < p.firstOutput)
    plugin->inputs[port - p.firstInput] = static_cast<const float*>(data);
  else if (port < p.firstParameter)
    plugin->outputs[port - p.firstOutput] = static_cast<float*>(data);
  else if (port < p.firstParameter + p.parameters)
    plugin->controls[port - p.firstParameter] = static_cast<const float*>(data);
  else if (port == p.latency)
    plugin->latency = static_cast<float*>(data);
  else if (p.firstReduction != kNoPort && port >= p.firstReduction && port < p.firstPeak)
    plugin->reduction[port - p.firstReduction] = static_cast<float*>(data);
  else if (p.firstPeak != kNoPort && port >= p.firstPeak && port < p.firstPeak + p.channels)
    plugin->peak[port - p.firstPeak] = static_cast<float*>(data);
  else
    return;
  if (p.firstReduction == kNoPort || port < p.firstReduction) return;
  // The core measures while any meter port has a buffer: a host that shows
  // no meters (and connects none) pays nothing for them.
  bool connected = false;
  for (std::uint32_t ch = 0; ch < p.channels; ++ch)
    connected = connected || plugin->reduction[ch] != nullptr || plugin->peak[ch] != nullptr;
  if (connected != plugin->metersConnected) plugin->instance.wantMeters(connected);
  plugin->metersConnected = connected;
}

// The run's meters into the holds and the connected ports. A bucket closes
// once it has seen its share of the hold time in frames.
void writeMeters(Plugin& plugin, std::uint32_t frames) {
  if (!plugin.metersConnected) return;
  for (std::uint32_t ch = 0; ch < plugin.ports.channels; ++ch) {
    MeterHold& h = plugin.holds[ch];
    if (frames > 0) h.push(plugin.instance.takeMeter(static_cast<std::int32_t>(ch)));
    if (plugin.reduction[ch] != nullptr) *plugin.reduction[ch] = h.reductionDb();
    if (plugin.peak[ch] != nullptr) *plugin.peak[ch] = h.peakDb();
  }
  plugin.bucketFilled += frames;
  if (plugin.bucketFilled < plugin.bucketFrames) return;
  plugin.bucketFilled = 0;
  for (MeterHold& h : plugin.holds) h.rotate();
}

// A new instance's carried state, so that what a host ran before (Ardour's
// probe block on one shared buffer) does not shape the first real block.
void activate(LV2_Handle handle) { static_cast<Plugin*>(handle)->instance.activate(true); }

// The control ports' values, at the start of the run that carries them.
// An unconnected control keeps the last value.
void takeControls(Plugin& plugin) {
  const Description& d = plugin.instance.description();
  for (std::uint32_t i = 0; i < plugin.ports.parameters; ++i) {
    const float* value = plugin.controls[i];
    if (value == nullptr) continue;
    const ParameterInfo& info = d.parameters[i];
    if (info.kind == ParameterKind::Ceiling) {
      plugin.instance.applyCeilingSetting(ceilingSettingOfPortValue(*value));
    } else if (plugin.bundled.savesBank) {
      // Into the current program, within the range a saved bank holds.
      plugin.instance.applyGainDb(
          std::clamp(wholeDbOfPortValue(*value), info.minimum, info.maximum));
    } else {
      plugin.instance.engine().setGain(gainOfPortValue(*value));
    }
  }
}

// Audio thread: no allocation, locks or system calls. Controls are read
// once per call, as the VST 2.4 plug-in reads Gain once per block. An
// unconnected audio port leaves its channel alone. A run of 0 frames (LV2
// allows it to update control outputs) answers the latency and is no
// block: the stream goes on as if it had not come.
void run(LV2_Handle handle, std::uint32_t frames) {
  auto* plugin = static_cast<Plugin*>(handle);
  if (plugin->latency != nullptr) *plugin->latency = static_cast<float>(plugin->instance.latency());
  if (frames == 0) {
    writeMeters(*plugin, 0);
    return;
  }
  plugin->instance.takeLoadedState();
  takeControls(*plugin);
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
  writeMeters(*plugin, frames);
}

// The next activate resets what run carries.
void deactivate(LV2_Handle handle) { static_cast<Plugin*>(handle)->instance.deactivate(); }

void cleanup(LV2_Handle handle) { delete static_cast<Plugin*>(handle); }

// ---- Saved state: the core's bank as one chunk ----

class ChunkSink final : public ByteSink {
 public:
  bool write(const std::uint8_t* data, std::size_t size) noexcept override {
    if (size > bytes.size()) return false;
    std::memcpy(bytes.data(), data, size);
    length = size;
    return true;
  }
  std::array<std::uint8_t, kMaxStateSize> bytes{};
  std::size_t length = 0;
};

class ChunkSource final : public ByteSource {
 public:
  ChunkSource(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
  std::int64_t read(std::uint8_t* to, std::size_t capacity) noexcept override {
    const std::size_t n = std::min(capacity, size - at);
    std::memcpy(to, data + at, n);
    at += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store,
                      LV2_State_Handle storeHandle, std::uint32_t, const LV2_Feature* const*) {
  const auto* plugin = static_cast<const Plugin*>(handle);
  if (plugin->bankKey == 0) return LV2_STATE_ERR_NO_FEATURE;
  if (store == nullptr) return LV2_STATE_ERR_UNKNOWN;
  ChunkSink sink;
  if (!plugin->instance.saveState(sink)) return LV2_STATE_ERR_UNKNOWN;
  return store(storeHandle, plugin->bankKey, sink.bytes.data(), sink.length, plugin->chunkType,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// A state without the bank (a preset, a state of port values alone) keeps
// the bank as it is; a foreign or damaged one (Qorv's bank among them) is
// refused and changes nothing.
LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle retrieveHandle, std::uint32_t,
                         const LV2_Feature* const*) {
  auto* plugin = static_cast<Plugin*>(handle);
  if (plugin->bankKey == 0) return LV2_STATE_ERR_NO_FEATURE;
  if (retrieve == nullptr) return LV2_STATE_ERR_UNKNOWN;
  std::size_t size = 0;
  std::uint32_t type = 0, flags = 0;
  const void* data = retrieve(retrieveHandle, plugin->bankKey, &size, &type, &flags);
  if (data == nullptr) return LV2_STATE_SUCCESS;
  if (type != plugin->chunkType) return LV2_STATE_ERR_BAD_TYPE;
  ChunkSource source(static_cast<const std::uint8_t*>(data), size);
  return plugin->instance.loadState(source) ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

const LV2_State_Interface kState = {save, restore};

const void* noExtensionData(const char*) { return nullptr; }

const void* bankExtensionData(const char* uri) {
  return uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0 ? &kState : nullptr;
}

// Built from the descriptions at the first call (the host's discovery,
// main thread).
const LV2_Descriptor* descriptorAt(std::uint32_t index) {
  static const auto descriptors = [] {
    std::array<LV2_Descriptor, kNumBundled> d{};
    for (std::uint32_t i = 0; i < kNumBundled; ++i)
      d[i] = {kBundled[i].description().lv2Uri,
              instantiate,
              connectPort,
              activate,
              run,
              deactivate,
              cleanup,
              kBundled[i].savesBank ? bankExtensionData : noExtensionData};
    return d;
  }();
  return index < kNumBundled ? &descriptors[index] : nullptr;
}

}  // namespace
}  // namespace qorv::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return qorv::lv2::descriptorAt(index);
}
