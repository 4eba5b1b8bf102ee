// A small LV2 host for tests: finds the built bundle through LV2_PATH with
// lilv, as hosts do, and reaches the plug-in only through lilv's instance.
#pragma once

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qorv::lv2test {

constexpr int kChannels = 6;
constexpr char kUri[] = "urn:tellvane:qorv";
// Port indices as hosts store them: inputs, outputs, Gain.
constexpr std::uint32_t kGainPort = 12;
// Qorv Lookahead's: the same audio ports and Gain, then Ceiling and latency.
constexpr char kLookaheadUri[] = "urn:tellvane:qorv:lookahead";
constexpr std::uint32_t kCeilingPort = 13;
constexpr std::uint32_t kLatencyPort = 14;
// Then its meters: six gain reductions (dB), six true peaks (dBTP).
constexpr std::uint32_t kFirstReductionPort = 15;
constexpr std::uint32_t kFirstPeakPort = 21;

using Channels = std::array<std::vector<float>, kChannels>;

// lilv's world with every bundle of LV2_PATH (the build's lib/lv2) loaded.
class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  LilvWorld* get() const { return world; }
  const LilvPlugin* plugin() const { return qorv; }
  const LilvPlugin* lookahead() const { return lookaheadPlugin; }
  LilvNode* uri(const char* text) const;  // owned by the world's list, freed with it
  LV2_URID_Map* map() { return &mapFeature; }
  LV2_URID_Unmap* unmap() { return &unmapFeature; }
  const LV2_Feature* const* features() const { return featureList.data(); }

 private:
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri);
  static const char* unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid);

  LilvWorld* world = nullptr;
  const LilvPlugin* qorv = nullptr;
  const LilvPlugin* lookaheadPlugin = nullptr;
  mutable std::vector<LilvNode*> nodes;
  std::deque<std::string> mapped;  // where unmap's answers stay put
  LV2_URID_Map mapFeature{this, &World::mapUri};
  LV2_URID_Unmap unmapFeature{this, &World::unmapUri};
  LV2_Feature mapEntry{LV2_URID__map, &mapFeature};
  std::array<const LV2_Feature*, 2> featureList{&mapEntry, nullptr};
};

World& world();

// One instance of the plug-in; freed (cleanup) with the object.
class Instance {
 public:
  explicit Instance(double rate = 48000.0);
  // With the host features given instead of the world's.
  Instance(double rate, const LV2_Feature* const* features);
  // Of another plug-in of the bundle.
  Instance(const LilvPlugin* plugin, double rate, const LV2_Feature* const* features);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  LilvInstance* get() const { return instance; }
  void connect(std::uint32_t port, void* data) { lilv_instance_connect_port(instance, port, data); }
  void activate() { lilv_instance_activate(instance); }
  void deactivate() { lilv_instance_deactivate(instance); }
  void run(std::uint32_t frames) { lilv_instance_run(instance, frames); }
  // Connects the Gain port to this object's own value.
  void setGain(float db);
  // Connects a control port (input or output) to this object's own value.
  void setControl(std::uint32_t port, float value);
  float control(std::uint32_t port) const { return controls[port]; }

 private:
  LilvInstance* instance = nullptr;
  float gain = 0.0f;
  std::array<float, 32> controls{};
};

// Test material on six channels: programme, humps, a mixture of every hard
// case (NaN, infinities, denormals), long runs of one sign, loud sines, noise.
Channels material(std::size_t frames, unsigned seed);

// Block sizes repeated until frames are covered; the last block is cut short.
std::vector<std::uint32_t> blocks(const std::vector<std::uint32_t>& pattern, std::size_t frames);

// The VST 2.4 plug-in (qorv.so through its AEffect record) at normalised
// Gain, fed the same blocks.
Channels throughVst(const Channels& in, const std::vector<std::uint32_t>& sizes, float gain);

// The LV2 plug-in at a Gain port value in dB; in place or into separate
// output buffers.
Channels throughLv2(const Channels& in, const std::vector<std::uint32_t>& sizes, float gainDb,
                    bool inPlace);

// True when both hold the same bits (NaN payloads and signed zeros too).
bool sameBits(const Channels& a, const Channels& b);

}  // namespace qorv::lv2test
