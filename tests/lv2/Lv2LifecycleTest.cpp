// What hosts do around run: Ardour's probe block, presets through lilv's
// state API, and the calls a careless host makes.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AllocationHooks.h"
#include "Lv2Host.h"
#include "TestHost.h"

namespace qorv::lv2test {
namespace {

Channels runAll(Instance& lv2, const Channels& in, std::uint32_t block) {
  Channels out = in;
  for (std::size_t at = 0; at < in[0].size(); at += block) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, in[0].size() - at));
    for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
      lv2.connect(ch, out[ch].data() + at);
      lv2.connect(kChannels + ch, out[ch].data() + at);
    }
    lv2.run(n);
  }
  return out;
}

// Right after instantiating, Ardour runs one block with all twelve audio
// ports on one buffer and deactivates; the next activation must start the
// way a new instance does.
TEST(Lv2Lifecycle, ActivateForgetsAProbeBlockOnOneSharedBuffer) {
  const Channels in = material(8192, 5);
  Instance lv2;
  lv2.setGain(18.0f);
  lv2.activate();
  std::vector<float> shared(in[2].begin(), in[2].begin() + 1024);
  for (std::uint32_t port = 0; port < 2 * kChannels; ++port) lv2.connect(port, shared.data());
  lv2.run(1024);
  lv2.deactivate();
  lv2.activate();
  const Channels expected = throughVst(in, blocks({512}, in[0].size()), 18.0f / 24.0f);
  EXPECT_TRUE(sameBits(runAll(lv2, in, 512), expected));
}

// A plug-in that does not declare itself in-place broken lets a host put
// any output on any input's buffer: here each output on the next channel's
// input. Every channel still processes its own input.
TEST(Lv2Lifecycle, AnOutputOnAnotherChannelsInputBuffer) {
  const Channels in = material(4096, 29);
  const Channels expected = throughVst(in, blocks({1024}, 4096), 0.5f);
  Instance lv2;
  lv2.setGain(12.0f);
  lv2.activate();
  Channels buffers = in;
  std::vector<float> last(in[0].size());
  for (std::size_t at = 0; at < in[0].size(); at += 1024) {
    for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
      lv2.connect(ch, buffers[ch].data() + at);
      lv2.connect(kChannels + ch, (ch + 1 < kChannels ? buffers[ch + 1].data() : last.data()) + at);
    }
    lv2.run(1024);
  }
  Channels got;
  for (int ch = 0; ch + 1 < kChannels; ++ch) got[ch] = buffers[ch + 1];
  got[kChannels - 1] = last;
  EXPECT_TRUE(sameBits(got, expected));
}

// Hosts must activate before running; one that does not still gets a new
// instance's behaviour, not garbage.
TEST(Lv2Lifecycle, RunBeforeActivateActsAsANewInstance) {
  const Channels in = material(4096, 9);
  Instance lv2;
  lv2.setGain(12.0f);
  EXPECT_TRUE(sameBits(runAll(lv2, in, 256), throughVst(in, blocks({256}, 4096), 0.5f)));
}

TEST(Lv2Lifecycle, GainLeftUnconnectedIsTheDefaultZeroDecibels) {
  const Channels in = material(4096, 13);
  Instance lv2;
  lv2.activate();
  EXPECT_TRUE(sameBits(runAll(lv2, in, 1000), throughVst(in, blocks({1000}, 4096), 0.0f)));
}

// Unconnected audio ports are skipped: no crash, their buffers untouched,
// the connected channels as the VST 2.4 plug-in makes them.
TEST(Lv2Lifecycle, UnconnectedPortsAreSkipped) {
  const Channels in = material(2048, 17);
  const Channels expected = throughVst(in, {2048}, 0.5f);
  Instance lv2;
  lv2.setGain(12.0f);
  lv2.activate();
  lv2.run(2048);  // nothing connected yet
  lv2.run(0);
  Channels out = in;
  for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
    if (ch % 2 == 0) lv2.connect(ch, out[ch].data());  // odd inputs stay null
    if (ch != 4) lv2.connect(kChannels + ch, out[ch].data());
  }
  lv2.activate();
  lv2.run(2048);
  for (int ch = 0; ch < kChannels; ++ch) {
    SCOPED_TRACE(ch);
    const bool processed = ch % 2 == 0 && ch != 4;
    const std::vector<float>& want = processed ? expected[ch] : in[ch];
    EXPECT_EQ(std::memcmp(out[ch].data(), want.data(), want.size() * sizeof(float)), 0);
  }
  for (std::uint32_t port = 0; port <= kGainPort; ++port) lv2.connect(port, nullptr);
  lv2.run(64);
  lv2.connect(kGainPort + 1, out[0].data());  // a port that does not exist
  lv2.connect(0xffffffffu, out[0].data());
  lv2.run(64);
}

// The engine does not depend on the rate, and the VST 2.4 plug-in accepts
// whatever rate a host announces; only what no stream can have is refused.
TEST(Lv2Lifecycle, InstantiateRefusesOnlyImpossibleRates) {
  const LilvPlugin* p = world().plugin();
  for (double rate :
       {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(rate);
    LilvInstance* instance = lilv_plugin_instantiate(p, rate, world().features());
    EXPECT_EQ(instance, nullptr);
    if (instance != nullptr) lilv_instance_free(instance);
  }
  for (double rate : {1.0, 1000.0, 44100.0, 768000.0, 1e9}) {
    SCOPED_TRACE(rate);
    LilvInstance* instance = lilv_plugin_instantiate(p, rate, nullptr);
    EXPECT_NE(instance, nullptr);
    if (instance != nullptr) lilv_instance_free(instance);
  }
}

TEST(Lv2Lifecycle, RunAllocatesNothingAndInstantiateSurvivesExhaustion) {
  const Channels in = material(8192, 19);
  Instance lv2;
  lv2.setGain(24.0f);
  lv2.activate();
  Channels out = in;
  for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
    lv2.connect(ch, out[ch].data());
    lv2.connect(kChannels + ch, out[ch].data());
  }
  allocation::arm();
  for (std::uint32_t n : {1u, 64u, 511u, 8192u, 0u}) lv2.run(n);
  allocation::disarm();
  EXPECT_EQ(allocation::count(), 0);

  const LV2_Descriptor* descriptor = lilv_instance_get_descriptor(lv2.get());
  allocation::arm(0);
  LV2_Handle handle = descriptor->instantiate(descriptor, 48000.0, "", world().features());
  allocation::disarm();
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(allocation::live(), 0);
}

struct Restored {
  std::map<std::string, float> values;
};

void setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size,
                  std::uint32_t type) {
  auto* restored = static_cast<Restored*>(user);
  ASSERT_EQ(type, world().map()->map(world().map()->handle, LV2_ATOM__Float));
  ASSERT_EQ(size, sizeof(float));
  float v;
  std::memcpy(&v, value, sizeof v);
  restored->values[symbol] = v;
}

// The factory presets as lv2ls, Ardour and jalv list them, loaded through
// lilv's state API: each sets Gain, and the instance then runs at it.
TEST(Lv2Presets, EachSetsGainAndTheInstanceRunsAtIt) {
  const std::map<std::string, float> expected = {
      {"Off (0 dB)", 0.0f},        {"Gentle (+3 dB)", 3.0f}, {"Moderate (+6 dB)", 6.0f},
      {"Firm (+9 dB)", 9.0f},      {"Loud (+12 dB)", 12.0f}, {"Very loud (+18 dB)", 18.0f},
      {"Maximum (+24 dB)", 24.0f},
  };
  LilvNodes* presets = lilv_plugin_get_related(world().plugin(), world().uri(LV2_PRESETS__Preset));
  ASSERT_NE(presets, nullptr);
  std::map<std::string, float> found;
  const Channels in = material(3000, 23);
  LILV_FOREACH(nodes, i, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, i);
    ASSERT_GE(lilv_world_load_resource(world().get(), preset), 0);
    LilvNodes* labels = lilv_world_find_nodes(
        world().get(), preset, world().uri("http://www.w3.org/2000/01/rdf-schema#label"), nullptr);
    ASSERT_EQ(lilv_nodes_size(labels), 1u);
    const std::string label = lilv_node_as_string(lilv_nodes_get_first(labels));
    lilv_nodes_free(labels);

    LilvState* state = lilv_state_new_from_world(world().get(), world().map(), preset);
    ASSERT_NE(state, nullptr) << label;
    EXPECT_EQ(std::string(lilv_state_get_label(state)), label);
    Restored restored;
    Instance lv2;
    lilv_state_restore(state, lv2.get(), setPortValue, &restored, 0, world().features());
    lilv_state_free(state);
    ASSERT_EQ(restored.values.size(), 1u) << label;
    ASSERT_EQ(restored.values.count("gain"), 1u) << label;
    const float db = restored.values["gain"];
    found[label] = db;
    lv2.setGain(db);
    lv2.activate();
    EXPECT_TRUE(sameBits(runAll(lv2, in, 600), throughVst(in, blocks({600}, 3000), db / 24.0f)))
        << label;
  }
  lilv_nodes_free(presets);
  EXPECT_EQ(found, expected);
}

// Only the entry point: a stray symbol could clash with the host's or with
// another plug-in's.
TEST(Lv2Library, ExportsOnlyTheDescriptor) {
  const auto names = testhost::exportedNames(QORV_LV2_DSP);
  EXPECT_EQ(names, (std::vector<std::string>{"lv2_descriptor"}));
}

}  // namespace
}  // namespace qorv::lv2test
