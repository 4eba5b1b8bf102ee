// The bundle as an LV2 host finds and runs it, through lilv only, compared
// bit for bit with the VST 2.4 plug-in fed the same blocks.
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "Lv2Host.h"
#include "TestHost.h"

namespace qorv::lv2test {
namespace {

constexpr char kRdfsLabel[] = "http://www.w3.org/2000/01/rdf-schema#label";

// Copies the text, so the caller may free the node afterwards; a null node gives an empty string,
// which then fails a comparison with the expected text instead of crashing.
std::string nodeText(const LilvNode* node) {
  return node != nullptr ? lilv_node_as_string(node) : "";
}

// Reads the first value only. The text is copied out before the collection that owns its node is
// freed.
std::string portValue(const LilvPort* port, const char* predicate) {
  LilvNodes* values = lilv_port_get_value(world().plugin(), port, world().uri(predicate));
  std::string text = values != nullptr ? nodeText(lilv_nodes_get_first(values)) : "";
  lilv_nodes_free(values);
  return text;
}

// Hosts keep sessions by index and symbol: both are the plug-in's promise.
TEST(Lv2Discovery, SixInSixOutInTheVstOrderThenGain) {
  const LilvPlugin* p = world().plugin();
  LilvNode* name = lilv_plugin_get_name(p);
  EXPECT_EQ(nodeText(name), "Qorv");
  lilv_node_free(name);
  LilvNode* author = lilv_plugin_get_author_name(p);
  EXPECT_EQ(nodeText(author), "Tellvane");
  lilv_node_free(author);
  EXPECT_FALSE(lilv_plugin_has_latency(p));
  LilvNodes* required = lilv_plugin_get_required_features(p);
  EXPECT_EQ(lilv_nodes_size(required), 0u) << "hosts need offer nothing";
  lilv_nodes_free(required);
  // Six inputs, six outputs and Gain. This is an ASSERT because the code below fetches ports by
  // index up to 12 and uses them without a null check.
  ASSERT_EQ(lilv_plugin_get_num_ports(p), 13u);

  struct Expected {
    const char* symbol;
    const char* designation;
  };
  // The row order is the port order, and inputs and outputs share it: port 3 must be "in_lfe", and
  // port 9, with 9 % 6 = 3, must be "out_lfe".
  const Expected channels[kChannels] = {
      {"l", LV2_PORT_GROUPS__left},      {"r", LV2_PORT_GROUPS__right},
      {"c", LV2_PORT_GROUPS__center},    {"lfe", LV2_PORT_GROUPS__lowFrequencyEffects},
      {"ls", LV2_PORT_GROUPS__rearLeft}, {"rs", LV2_PORT_GROUPS__rearRight},
  };
  // Nodes from world().uri stay owned by the world and must not be freed here, unlike the name and
  // author nodes above, which lilv hands to the caller.
  LilvNode* audio = world().uri(LV2_CORE__AudioPort);
  LilvNode* input = world().uri(LV2_CORE__InputPort);
  LilvNode* output = world().uri(LV2_CORE__OutputPort);
  std::string groups[2];
  for (std::uint32_t i = 0; i < 2 * kChannels; ++i) {
    SCOPED_TRACE(i);
    const bool isInput = i < kChannels;
    const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
    EXPECT_TRUE(lilv_port_is_a(p, port, audio));
    EXPECT_TRUE(lilv_port_is_a(p, port, isInput ? input : output));
    EXPECT_EQ(nodeText(lilv_port_get_symbol(p, port)),
              std::string(isInput ? "in_" : "out_") + channels[i % kChannels].symbol);
    EXPECT_EQ(portValue(port, LV2_CORE__designation), channels[i % kChannels].designation);
    const std::string group = portValue(port, LV2_PORT_GROUPS__group);
    // Ports 0 and 6 set the group of their direction, and the other five ports of that direction
    // must name the same one. The two groups must then differ from each other.
    if (i % kChannels == 0) groups[isInput ? 0 : 1] = group;
    EXPECT_EQ(group, groups[isInput ? 0 : 1]);
  }
  EXPECT_NE(groups[0], groups[1]);
  for (const std::string& g : groups) {
    // Made directly with lilv_new_uri, so this node is not in the world's list and has to be freed
    // in the loop.
    LilvNode* node = lilv_new_uri(world().get(), g.c_str());
    LilvNode* type = world().uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    EXPECT_TRUE(
        lilv_world_ask(world().get(), node, type, world().uri(LV2_PORT_GROUPS__FivePointOneGroup)))
        << g;
    lilv_node_free(node);
  }

  const LilvPort* gain = lilv_plugin_get_port_by_index(p, kGainPort);
  EXPECT_TRUE(lilv_port_is_a(p, gain, world().uri(LV2_CORE__ControlPort)));
  EXPECT_TRUE(lilv_port_is_a(p, gain, input));
  EXPECT_EQ(nodeText(lilv_port_get_symbol(p, gain)), "gain");
  LilvNode* gainName = lilv_port_get_name(p, gain);
  EXPECT_EQ(nodeText(gainName), "Gain");
  lilv_node_free(gainName);
  LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
  // lilv fills the three pointers with new nodes that the caller frees.
  lilv_port_get_range(p, gain, &def, &min, &max);
  EXPECT_EQ(lilv_node_as_float(def), 0.0f);
  EXPECT_EQ(lilv_node_as_float(min), 0.0f);
  EXPECT_EQ(lilv_node_as_float(max), 24.0f);
  lilv_node_free(def);
  lilv_node_free(min);
  lilv_node_free(max);
  EXPECT_TRUE(lilv_port_has_property(p, gain, world().uri(LV2_CORE__integer)));
  EXPECT_EQ(portValue(gain, LV2_UNITS__unit), LV2_UNITS__db);
}

struct Schedule {
  const char* name;
  std::vector<std::uint32_t> pattern;
};

// "varying" mixes empty, tiny and large blocks. One pass covers 13134 frames, so at 20000 frames
// the second pass begins with its 8192 entry cut to 6866.
const Schedule kSchedules[] = {
    {"one", {1}},
    {"block64", {64}},
    {"block511", {511}},
    {"block8192", {8192}},
    {"varying", {8192, 1, 0, 511, 64, 2, 3000, 7, 0, 1024, 333}},
};

// GoogleTest finds this by argument-dependent lookup and prints the schedule's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const Schedule& s, std::ostream* os) { *os << s.name; }

class Lv2Blocks : public ::testing::TestWithParam<Schedule> {};

// Each block size in place and into separate buffers, at the ends and the
// middle of the range: the same bits as the VST 2.4 plug-in.
TEST_P(Lv2Blocks, MatchTheVstPluginBitForBit) {
  // Blocks of one frame cost one process call per frame, and each of the three gains renders three
  // times, so 6000 frames already mean 54000 calls.
  const std::size_t frames = GetParam().pattern == std::vector<std::uint32_t>{1} ? 6000 : 20000;
  const Channels in = material(frames, 7);
  const auto sizes = blocks(GetParam().pattern, frames);
  for (int db : {0, 12, 24}) {
    SCOPED_TRACE(db);
    // The VST parameter is normalised over 24 dB, so 12 dB becomes 0.5, while the LV2 port takes
    // the decibels themselves.
    const Channels vst = throughVst(in, sizes, static_cast<float>(db) / 24.0f);
    EXPECT_TRUE(sameBits(throughLv2(in, sizes, static_cast<float>(db), false), vst));
    EXPECT_TRUE(sameBits(throughLv2(in, sizes, static_cast<float>(db), true), vst));
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, Lv2Blocks, ::testing::ValuesIn(kSchedules),
                         [](const auto& info) { return std::string(info.param.name); });

// Values a host may send despite the declared range and lv2:integer act as
// the VST 2.4 parameter's whole-decibel rule makes them act there.
TEST(Lv2Gain, ValuesOffTheRangeFollowTheWholeDecibelRule) {
  const std::size_t frames = 9000;
  const Channels in = material(frames, 11);
  const auto sizes = blocks({512}, frames);
  // Beside each port value, a VST 2.4 parameter value that the host's
  // display shows as the same whole decibels ("-1" for -0.1, "36" for 1.5).
  const struct {
    float portDb;
    float vstGain;
  } cases[] = {
      {12.4f, 0.5f},          {12.5f, 13.0f / 24.0f},
      {12.6f, 13.0f / 24.0f}, {-1.5f, -0.1f},
      {-0.4f, 0.0f},          {-1.0f, 0.0f},
      {-2.0f, -0.1f},         {23.6f, 1.0f},
      {36.0f, 1.5f},          {std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.portDb);
    EXPECT_TRUE(sameBits(throughLv2(in, sizes, c.portDb, false), throughVst(in, sizes, c.vstGain)));
  }
}

// A Gain change takes effect at the next run, never inside one.
TEST(Lv2Gain, ChangesBetweenRunsAsVstParameterChangesBetweenBlocks) {
  const std::size_t frames = 4096;
  const Channels in = material(frames, 3);
  Instance lv2;
  // Serves as input and output at once: it starts as a copy of the material, and each run
  // overwrites its own 1024 frames.
  Channels lv2Out = in;
  lv2.activate();
  const int dbs[] = {0, 24, 6, 18};
  Channels expected;
  for (int ch = 0; ch < kChannels; ++ch) expected[ch].assign(frames, 0.0f);
  {
    // One host renders all four blocks, so whatever the plug-in carries from block to block passes
    // across the Gain changes. A new host per block would lose it.
    testhost::Host vst;
    for (int b = 0; b < 4; ++b) {
      float* inputs[kChannels];
      float* outputs[kChannels];
      for (int ch = 0; ch < kChannels; ++ch) {
        inputs[ch] = const_cast<float*>(in[ch].data()) + b * 1024;
        outputs[ch] = expected[ch].data() + b * 1024;
      }
      vst.setParameter(2, static_cast<float>(dbs[b]) / 24.0f);
      vst.process(inputs, outputs, 1024);
    }
  }
  for (int b = 0; b < 4; ++b) {
    // The same instance runs on without another activate, to match the single VST host above. Gain
    // is set before run, in the same order as there.
    lv2.setGain(static_cast<float>(dbs[b]));
    for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
      lv2.connect(ch, lv2Out[ch].data() + b * 1024);
      lv2.connect(kChannels + ch, lv2Out[ch].data() + b * 1024);
    }
    lv2.run(1024);
  }
  EXPECT_TRUE(sameBits(lv2Out, expected));
}

}  // namespace
}  // namespace qorv::lv2test
