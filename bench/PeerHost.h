// A minimal LV2 host on lilv for the peers Qorv is compared with (x42-dpl,
// LSP Limiter): it finds a plug-in by URI among the installed bundles, gives
// it the URID map and block-length options, sets control ports by symbol
// (the rest keep their defaults), keeps its atom ports fed with empty
// sequences, and runs it over separate input and output buffers.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Every installed LV2 bundle, loaded once.
class Lv2World {
 public:
  // Bundles are discovered here, so one installed later is not found through this object.
  Lv2World() : world(lilv_world_new()) { lilv_world_load_all(world); }
  ~Lv2World() { lilv_world_free(world); }
  // The destructor frees the world, so a copy would free the same one twice.
  Lv2World(const Lv2World&) = delete;
  Lv2World& operator=(const Lv2World&) = delete;

  // Null when no installed bundle has the plug-in.
  const LilvPlugin* plugin(const char* uri) const {
    // The node serves only as the lookup key and is freed at once; the returned plug-in belongs to
    // the world and must not be used after it is gone.
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return p;
  }
  LilvWorld* get() const { return world; }

 private:
  LilvWorld* world;
};

// An override for one control port, matched by exact symbol. The value is passed on unclamped, a
// symbol that matches no port is ignored, and the last of several entries for one symbol wins.
struct Control {
  const char* symbol;
  float value;
};

// Owns one running plug-in instance. load() builds the features, instantiates, connects control
// and atom ports and activates; run() then connects the audio buffers and processes a block. The
// plug-in holds pointers into this object, so it lives on the heap and stays put.
class Peer {
 public:
  // Null when the plug-in is not installed or will not instantiate.
  static std::unique_ptr<Peer> load(const Lv2World& world, const char* uri, double rate,
                                    std::uint32_t maxFrames, const std::vector<Control>& controls) {
    const LilvPlugin* plugin = world.plugin(uri);
    if (plugin == nullptr) return nullptr;
    std::unique_ptr<Peer> peer(new Peer(maxFrames));
    // On failure the unique_ptr destroys the half-built peer, and its destructor releases whatever
    // instance exists.
    if (!peer->instantiate(world.get(), plugin, rate, controls)) return nullptr;
    return peer;
  }

  ~Peer() {
    if (instance == nullptr) return;
    // An instance refused for an unsupported port was not activated, so it is freed without a
    // deactivate.
    if (active) lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
  }
  // A copy would share the instance, and the ports would still point into the original's values
  // and buffers.
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::size_t inputs() const { return audioIn.size(); }
  std::size_t outputs() const { return audioOut.size(); }

  // One block, frames <= maxFrames: inputs()-many inputs, outputs()-many
  // outputs.
  void run(const float* const* in, float* const* out, std::uint32_t frames) {
    // Audio ports are reconnected for each block, so the caller may pass different buffers every
    // time. Entry i belongs to the i-th audio port of that direction in port index order.
    for (std::size_t i = 0; i < audioIn.size(); ++i)
      lilv_instance_connect_port(instance, audioIn[i], const_cast<float*>(in[i]));
    for (std::size_t i = 0; i < audioOut.size(); ++i)
      lilv_instance_connect_port(instance, audioOut[i], out[i]);
    // This must precede the run: the plug-in replaces an output's capacity header with the
    // sequence it wrote, so the header has to be restored for each block.
    for (AtomPort& a : atoms) a.clear(sequenceUrid, chunkUrid);
    lilv_instance_run(instance, frames);
  }

  // The latency the plug-in reports after a run, 0 if it reports none.
  std::uint32_t latency() const {
    // Without a latency port the index keeps its all-ones start value, fails this bound and gives
    // 0.
    return latencyPort < controlValues.size()
               ? static_cast<std::uint32_t>(controlValues[latencyPort])
               : 0;
  }

 private:
  explicit Peer(std::uint32_t maxFrames) : blockLength(static_cast<std::int32_t>(maxFrames)) {}

  struct AtomPort {
    std::vector<std::uint64_t> buffer = std::vector<std::uint64_t>(1024);  // 8 KiB, aligned
    bool input = true;
    // A host hands an input an empty sequence and an output its capacity.
    void clear(LV2_URID sequence, LV2_URID chunk) {
      auto* atom = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
      if (input) {
        // An atom's size leaves out its own header, so an empty sequence counts just its 8-byte
        // body.
        atom->atom.size = sizeof(LV2_Atom_Sequence_Body);
        atom->atom.type = sequence;
        atom->body.unit = 0;
        atom->body.pad = 0;
      } else {
        // The capacity after the header: 1024 * 8 - 8 = 8184 bytes.
        atom->atom.size = static_cast<std::uint32_t>(buffer.size() * 8 - sizeof(LV2_Atom));
        atom->atom.type = chunk;
      }
    }
  };

  // An id is the string's position plus one, since LV2 reserves 0. Known strings return their old
  // id and new ones are appended, so the table must not be reordered or trimmed.
  static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& uris = *static_cast<std::vector<std::string>*>(handle);
    for (std::size_t i = 0; i < uris.size(); ++i)
      if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
  }
  static const char* unmap(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    auto& uris = *static_cast<std::vector<std::string>*>(handle);
    // Id 1 is entry 0; 0 and ids not handed out yet give null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
  }

  bool instantiate(LilvWorld* world, const LilvPlugin* plugin, double rate,
                   const std::vector<Control>& controls) {
    mapFeature = {&uris, map};
    unmapFeature = {&uris, unmap};
    sequenceUrid = map(&uris, LV2_ATOM__Sequence);
    chunkUrid = map(&uris, LV2_ATOM__Chunk);
    const LV2_URID intType = map(&uris, LV2_ATOM__Int);
    options[0] = {LV2_OPTIONS_INSTANCE, 0,       map(&uris, LV2_BUF_SIZE__minBlockLength),
                  sizeof(std::int32_t), intType, &blockLength};
    options[1] = {LV2_OPTIONS_INSTANCE, 0,       map(&uris, LV2_BUF_SIZE__maxBlockLength),
                  sizeof(std::int32_t), intType, &blockLength};
    options[2] = {LV2_OPTIONS_INSTANCE, 0,       map(&uris, LV2_BUF_SIZE__nominalBlockLength),
                  sizeof(std::int32_t), intType, &blockLength};
    // The zero key and null value end the option list.
    options[3] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    minZero = 0;
    // Replaces the minimum's pointer to blockLength, so blocks shorter than the maximum, even
    // empty ones, stay within the announced bounds.
    options[0].value = &minZero;
    features[0] = {LV2_URID__map, &mapFeature};
    features[1] = {LV2_URID__unmap, &unmapFeature};
    features[2] = {LV2_OPTIONS__options, options};
    features[3] = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    // Fills four of five entries; the fifth stays null and ends the list.
    for (std::size_t i = 0; i < 4; ++i) featureList[i] = &features[i];

    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // Sized once for all ports, indexed by port number, because the plug-in keeps pointers to the
    // elements and a later resize could move them.
    controlValues.assign(ports, 0.0f);
    std::vector<float> defaults(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* reports = lilv_new_uri(world, LV2_CORE__reportsLatency);
    instance = lilv_plugin_instantiate(plugin, rate, featureList);
    bool ok = instance != nullptr;
    atoms.reserve(ports);
    for (std::uint32_t i = 0; ok && i < ports; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      const bool isInput = lilv_port_is_a(plugin, port, input);
      if (lilv_port_is_a(plugin, port, audio)) {
        (isInput ? audioIn : audioOut).push_back(i);
      } else if (lilv_port_is_a(plugin, port, control)) {
        // lilv reports NaN for a port without a default; such a port starts at 0.
        float value = std::isnan(defaults[i]) ? 0.0f : defaults[i];
        const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        for (const Control& c : controls)
          if (std::strcmp(c.symbol, symbol) == 0) value = c.value;
        controlValues[i] = value;
        if (!isInput && lilv_port_has_property(plugin, port, reports)) latencyPort = i;
        lilv_instance_connect_port(instance, i, &controlValues[i]);
      } else if (lilv_port_is_a(plugin, port, atom)) {
        atoms.emplace_back();
        atoms.back().input = isInput;
        lilv_instance_connect_port(instance, i, atoms.back().buffer.data());
      } else {
        // Ends the scan and makes load() return null.
        ok = false;  // a port kind this host does not feed
      }
    }
    for (LilvNode* n : {audio, control, atom, input, reports}) lilv_node_free(n);
    // Activation waits until the scan has accepted and connected the ports; audio ports follow in
    // run().
    if (ok) lilv_instance_activate(instance);
    active = ok;
    return ok;
  }

  std::int32_t blockLength;
  // A member, because options[0] points to it.
  std::int32_t minZero = 0;
  std::vector<std::string> uris;
  LV2_URID_Map mapFeature{};
  LV2_URID_Unmap unmapFeature{};
  LV2_URID sequenceUrid = 0, chunkUrid = 0;
  LV2_Options_Option options[4]{};
  LV2_Feature features[4]{};
  const LV2_Feature* featureList[5]{};
  LilvInstance* instance = nullptr;
  bool active = false;
  std::vector<std::uint32_t> audioIn, audioOut;
  std::vector<float> controlValues;
  std::vector<AtomPort> atoms;
  std::size_t latencyPort = ~std::size_t{0};
};

}  // namespace bench
