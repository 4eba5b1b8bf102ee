/*
 * Loads the built plugins through lilv and runs them as a host would, so that tests can compare
 * their output with other routes to the same audio. One World, made on first use, holds both
 * plugins and the URI map, and an Instance uses its features unless given others. material makes
 * the input and blocks splits its length into run sizes; throughLv2 and throughVst play them
 * through a fresh plugin, and sameBits compares the results.
 */
#include "Lv2Host.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#include "Signals.h"
#include "TestHost.h"

namespace qorv::lv2test {

World::World() {
  // Must come before load_all, which searches the path. Only the build's own directory is listed.
  setenv("LV2_PATH", QORV_LV2_DIR, 1);
  world = lilv_world_new();
  lilv_world_load_all(world);
  LilvNode* node = lilv_new_uri(world, kUri);
  qorv = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
  lilv_node_free(node);
  node = lilv_new_uri(world, kLookaheadUri);
  lookaheadPlugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
  lilv_node_free(node);
  if (qorv == nullptr || lookaheadPlugin == nullptr)
    throw std::runtime_error("Qorv or Qorv Lookahead not found in " QORV_LV2_DIR);
}

World::~World() {
  // The nodes were made in this world, so they are freed before it.
  for (LilvNode* n : nodes) lilv_node_free(n);
  lilv_world_free(world);
}

// The World keeps the node and frees it at its end, so callers must not. Each call makes a new
// one, even for a text asked for before.
LilvNode* World::uri(const char* text) const {
  nodes.push_back(lilv_new_uri(world, text));
  return nodes.back();
}

LV2_URID World::mapUri(LV2_URID_Map_Handle handle, const char* uri) {
  auto* self = static_cast<World*>(handle);
  // The number is the position plus one, because LV2 reserves 0 for no URID. The first URI mapped
  // gets 1, and asking again finds the same number.
  for (std::size_t i = 0; i < self->mapped.size(); ++i)
    if (self->mapped[i] == uri) return static_cast<LV2_URID>(i + 1);
  self->mapped.emplace_back(uri);
  return static_cast<LV2_URID>(self->mapped.size());
}

const char* World::unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
  const auto& mapped = static_cast<World*>(handle)->mapped;
  return urid >= 1 && urid <= mapped.size() ? mapped[urid - 1].c_str() : nullptr;
}

World& world() {
  static World w;
  return w;
}

Instance::Instance(double rate) : Instance(rate, world().features()) {}

Instance::Instance(double rate, const LV2_Feature* const* features)
    : Instance(world().plugin(), rate, features) {}

Instance::Instance(const LilvPlugin* plugin, double rate, const LV2_Feature* const* features) {
  instance = lilv_plugin_instantiate(plugin, rate, features);
  // An Instance that exists therefore holds a usable plugin, and no method has to check for null.
  if (instance == nullptr) throw std::runtime_error("instantiate failed");
}

Instance::~Instance() { lilv_instance_free(instance); }

// The port is connected to a member, so the value stays readable for later runs. setControl on the
// same port connects it to another place, and whichever was called last counts.
void Instance::setGain(float db) {
  gain = db;
  connect(kGainPort, &gain);
}

void Instance::setControl(std::uint32_t port, float value) {
  controls[port] = value;
  connect(port, &controls[port]);
}

Channels material(std::size_t frames, unsigned seed) {
  using test::Signal;
  constexpr Signal kinds[kChannels] = {Signal::Program, Signal::Humps,    Signal::Mixture,
                                       Signal::Walk,    Signal::LoudSine, Signal::Noise};
  std::mt19937 rng(seed);
  Channels c;
  for (int ch = 0; ch < kChannels; ++ch) c[ch] = test::makeSignal(kinds[ch], frames, rng);
  return c;
}

// Goes through pattern again and again and trims the last block so that the sum is exactly frames:
// {511} over 14000 gives 27 full blocks and one of 203. Zeros in the pattern are kept as empty
// runs. The pattern must not be empty.
std::vector<std::uint32_t> blocks(const std::vector<std::uint32_t>& pattern, std::size_t frames) {
  std::vector<std::uint32_t> sizes;
  std::size_t done = 0;
  for (std::size_t i = 0; done < frames; ++i) {
    const std::uint32_t want = pattern[i % pattern.size()];
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(want, frames - done));
    sizes.push_back(n);
    done += n;
    if (i > 10 * frames + pattern.size()) break;  // a pattern of zeros only
  }
  return sizes;
}

Channels throughVst(const Channels& in, const std::vector<std::uint32_t>& sizes, float gain) {
  testhost::Host host;
  host.setParameter(2, gain);
  Channels out;
  for (int ch = 0; ch < kChannels; ++ch) out[ch].assign(in[ch].size(), 0.0f);
  std::size_t at = 0;
  for (std::uint32_t n : sizes) {
    float* inputs[kChannels];
    float* outputs[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) {
      inputs[ch] = const_cast<float*>(in[ch].data()) + at;
      outputs[ch] = out[ch].data() + at;
    }
    host.process(inputs, outputs, static_cast<qorv::vst2::int32>(n));
    at += n;
  }
  return out;
}

Channels throughLv2(const Channels& in, const std::vector<std::uint32_t>& sizes, float gainDb,
                    bool inPlace) {
  Instance lv2;
  lv2.setGain(gainDb);
  lv2.activate();
  Channels source = in, out;
  for (int ch = 0; ch < kChannels; ++ch) out[ch].assign(in[ch].size(), 0.0f);
  // In place, both ports of a channel get the same address. source is a copy, so the caller's
  // input stays as it was.
  Channels& result = inPlace ? source : out;
  std::size_t at = 0;
  for (std::uint32_t n : sizes) {
    for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
      lv2.connect(ch, source[ch].data() + at);
      lv2.connect(kChannels + ch, result[ch].data() + at);
    }
    lv2.run(n);
    at += n;
  }
  lv2.deactivate();
  return result;
}

// Compares bytes, not values, so 0.0 and −0.0 count as different. The sizes are checked first to
// keep memcmp within both buffers.
bool sameBits(const Channels& a, const Channels& b) {
  for (int ch = 0; ch < kChannels; ++ch) {
    if (a[ch].size() != b[ch].size()) return false;
    if (std::memcmp(a[ch].data(), b[ch].data(), a[ch].size() * sizeof(float)) != 0) return false;
  }
  return true;
}

}  // namespace qorv::lv2test
