// Qorv Lookahead in qorv.lv2 as an LV2 host sees it: found beside Qorv by
// lilv, its latency port at each rate, its Ceiling port's values, its bank
// as saved state, and its output through run against the core fed in one
// block, also when the host calls run oddly.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "AllocationHooks.h"
#include "BankState.h"
#include "BlockRunner.h"
#include "Description.h"
#include "GainDb.h"
#include "Identity.h"
#include "Instance.h"
#include "Lv2Host.h"

namespace qorv::lv2test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Copies the string out of the node, so the node may be freed straight after. A null node reads as
// an empty string, so a missing value fails a comparison instead of crashing the test.
std::string text(const LilvNode* node) { return node != nullptr ? lilv_node_as_string(node) : ""; }

// ---- Discovery ----

TEST(Lv2Lookahead, LilvFindsBothPluginsWithTheirNamesAndPorts) {
  const LilvPlugin* qorv = world().plugin();
  const LilvPlugin* lookahead = world().lookahead();
  // The name and author nodes are the caller's to free. The URI and class nodes below belong to
  // lilv and must not be freed here.
  LilvNode* name = lilv_plugin_get_name(lookahead);
  EXPECT_EQ(text(name), "Qorv Lookahead");
  lilv_node_free(name);
  EXPECT_EQ(text(lilv_plugin_get_uri(lookahead)), kLookaheadUri);
  EXPECT_EQ(text(lilv_plugin_class_get_uri(lilv_plugin_get_class(lookahead))),
            text(lilv_plugin_class_get_uri(lilv_plugin_get_class(qorv))));
  LilvNode* author = lilv_plugin_get_author_name(lookahead);
  EXPECT_EQ(text(author), "Tellvane");
  lilv_node_free(author);
  EXPECT_EQ(lilv_plugin_get_num_ports(qorv), 13u);
  // 27 is 12 audio ports, Gain, Ceiling, the latency and two meters for each of 6 channels (12 + 2
  // + 1 + 12). Qorv's 13 are the 12 audio ports and Gain. This one is an ASSERT because the code
  // below fetches ports by index.
  ASSERT_EQ(lilv_plugin_get_num_ports(lookahead), 27u);

  // The audio ports as Qorv's: symbols, groups' channels, designations.
  LilvNode* designation = world().uri(LV2_CORE__designation);
  // Indices 0 to 5 are the inputs and 6 to 11 the outputs, in the same order in both plugins.
  for (std::uint32_t i = 0; i < 2 * kChannels; ++i) {
    SCOPED_TRACE(i);
    const LilvPort* a = lilv_plugin_get_port_by_index(qorv, i);
    const LilvPort* b = lilv_plugin_get_port_by_index(lookahead, i);
    EXPECT_EQ(text(lilv_port_get_symbol(qorv, a)), text(lilv_port_get_symbol(lookahead, b)));
    LilvNodes* da = lilv_port_get_value(qorv, a, designation);
    LilvNodes* db = lilv_port_get_value(lookahead, b, designation);
    EXPECT_EQ(text(lilv_nodes_get_first(da)), text(lilv_nodes_get_first(db)));
    // Two missing designations would compare equal as empty strings, so the comparison above needs
    // this check beside it.
    EXPECT_FALSE(text(lilv_nodes_get_first(db)).empty());
    lilv_nodes_free(da);
    lilv_nodes_free(db);
  }
  const struct {
    std::uint32_t index;
    const char* symbol;
    float minimum, maximum, fallback;
  } controls[] = {{kGainPort, "gain", 0.0f, 24.0f, 0.0f},
                  {kCeilingPort, "ceiling", -6.0f, 0.1f, -1.0f}};
  for (const auto& c : controls) {
    SCOPED_TRACE(c.symbol);
    const LilvPort* port = lilv_plugin_get_port_by_index(lookahead, c.index);
    EXPECT_EQ(text(lilv_port_get_symbol(lookahead, port)), c.symbol);
    // lilv hands out new nodes for the range, so all three are freed at the end of each pass.
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(lookahead, port, &def, &min, &max);
    EXPECT_EQ(lilv_node_as_float(def), c.fallback);
    EXPECT_EQ(lilv_node_as_float(min), c.minimum);
    EXPECT_EQ(lilv_node_as_float(max), c.maximum);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
  }
  // Off is the Ceiling's one labelled value, a tenth above 0.0.
  LilvScalePoints* points =
      lilv_port_get_scale_points(lookahead, lilv_plugin_get_port_by_index(lookahead, kCeilingPort));
  // The next lines read the first point, so an empty set has to stop the test here.
  ASSERT_EQ(lilv_scale_points_size(points), 1u);
  const LilvScalePoint* off = lilv_scale_points_get(points, lilv_scale_points_begin(points));
  EXPECT_EQ(text(lilv_scale_point_get_label(off)), "Off");
  EXPECT_EQ(lilv_node_as_float(lilv_scale_point_get_value(off)), 0.1f);
  lilv_scale_points_free(points);

  // The latency output, by designation; Qorv has none.
  EXPECT_TRUE(lilv_plugin_has_latency(lookahead));
  // lilv finds this index from the port's designation or property, so it has to agree with the
  // constant that the other tests read the latency through.
  EXPECT_EQ(lilv_plugin_get_latency_port_index(lookahead), kLatencyPort);
  EXPECT_FALSE(lilv_plugin_has_latency(qorv));
  const LilvPort* latency = lilv_plugin_get_port_by_index(lookahead, kLatencyPort);
  EXPECT_TRUE(lilv_port_is_a(lookahead, latency, world().uri(LV2_CORE__OutputPort)));
  EXPECT_TRUE(lilv_port_is_a(lookahead, latency, world().uri(LV2_CORE__ControlPort)));
  EXPECT_TRUE(lilv_port_has_property(lookahead, latency, world().uri(LV2_CORE__reportsLatency)));

  // An editor of its own, not Qorv's, in the same X11 UI library.
  LilvUIs* uis = lilv_plugin_get_uis(lookahead);
  ASSERT_EQ(lilv_uis_size(uis), 1u);
  const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
  EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_uri(ui)), "urn:tellvane:qorv:lookahead#ui");
  EXPECT_TRUE(lilv_ui_is_a(ui, world().uri(LV2_UI__X11UI)));
  lilv_uis_free(uis);
  EXPECT_TRUE(lilv_plugin_has_extension_data(lookahead, world().uri(LV2_STATE__interface)));
  EXPECT_FALSE(lilv_plugin_has_extension_data(qorv, world().uri(LV2_STATE__interface)));
}

// The meters after the latency: control outputs in dB, symbols by channel.
TEST(Lv2Lookahead, MeterPortsFollowTheLatency) {
  const LilvPlugin* lookahead = world().lookahead();
  const char* symbols[] = {"l", "r", "c", "lfe", "ls", "rs"};
  for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
    SCOPED_TRACE(ch);
    // Each meter kind takes one port per channel in a row, so channel ch sits at first + ch. For
    // ch 3 the symbols are gr_lfe and tp_lfe.
    for (const auto& [first, prefix] :
         {std::pair{kFirstReductionPort, "gr_"}, std::pair{kFirstPeakPort, "tp_"}}) {
      const LilvPort* port = lilv_plugin_get_port_by_index(lookahead, first + ch);
      // Stops before a null port reaches the lilv calls below.
      ASSERT_NE(port, nullptr);
      EXPECT_TRUE(lilv_port_is_a(lookahead, port, world().uri(LV2_CORE__OutputPort)));
      EXPECT_TRUE(lilv_port_is_a(lookahead, port, world().uri(LV2_CORE__ControlPort)));
      EXPECT_EQ(text(lilv_port_get_symbol(lookahead, port)), std::string(prefix) + symbols[ch]);
    }
  }
}

// A sine at −6 dBFS with Gain 12 dB and the Ceiling Off: 6 dB of reduction
// and a true peak at full scale on every channel's ports; after the input
// falls silent (heard a latency later) the ports hold at least 50 ms of
// frames and then let go.
TEST(Lv2Lookahead, MeterPortsShowTheReductionAndHoldFiftyMilliseconds) {
  constexpr double kRate = 48000.0;
  constexpr std::uint32_t kBlock = 256;
  Instance lv2(world().lookahead(), kRate, world().features());
  lv2.setControl(kGainPort, 12.0f);
  lv2.setControl(kCeilingPort, 0.1f);  // Off
  // No latency is negative, so a plugin that leaves the port unwritten fails the ASSERT_GT further
  // down.
  lv2.setControl(kLatencyPort, -1.0f);
  // 1.0 lies outside both ranges expected below (−6 ± 0.3 and 0 ± 0.2), so a meter port that is
  // not written cannot pass by chance.
  for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
    lv2.setControl(kFirstReductionPort + ch, 1.0f);
    lv2.setControl(kFirstPeakPort + ch, 1.0f);
  }
  // All the inputs share one buffer, while each output has its own stretch of out. The connections
  // are made once, and play refills the same input buffer before each run.
  std::vector<float> in(kBlock), out(kChannels * kBlock);
  for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
    lv2.connect(ch, in.data());
    lv2.connect(kChannels + ch, out.data() + kBlock * ch);
  }
  lv2.activate();
  std::size_t frame = 0;
  // Makes and runs one block. frame counts on across calls, so the sine has no phase jump at block
  // edges, and after a call it is the end of the block just run.
  const auto play = [&](float amp) {
    for (std::uint32_t i = 0; i < kBlock; ++i, ++frame)
      in[i] = amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                static_cast<double>(frame) / kRate));
    lv2.run(kBlock);
  };
  // 400 blocks of 256 are 102400 frames, a little over two seconds at 48 kHz, so the meters are
  // read in a steady state.
  for (int b = 0; b < 400; ++b) play(0.5f);
  for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
    SCOPED_TRACE(ch);
    // An amplitude of 0.5 is −6.02 dB. With 12 dB of gain it comes to 5.98 dB over full scale,
    // which is what the reduction must take off.
    EXPECT_NEAR(lv2.control(kFirstReductionPort + ch), -6.0f, 0.3f);
    EXPECT_NEAR(lv2.control(kFirstPeakPort + ch), 0.0f, 0.2f);
  }
  const auto latency = static_cast<std::size_t>(lv2.control(kLatencyPort));
  ASSERT_GT(latency, 0u);
  // The output falls silent latency frames after the input.
  const std::size_t silentFrom = frame + latency;
  // 48000 × 0.050 is 2400 frames.
  const auto holdFrames = static_cast<std::size_t>(kRate * 0.050);
  bool released = false;
  // The loop ends 4800 frames plus two blocks after the output falls silent, which leaves the
  // meter about as long to let go as it had to hold.
  while (frame < silentFrom + 2 * holdFrames + 2 * kBlock) {
    play(0.0f);
    const float peak = lv2.control(kFirstPeakPort);
    // frame is already the end of the block that was run, so each block that ends within the hold
    // must still show the old peak. Later blocks may show anything until the value drops to −69 or
    // below, since the hold is only required to last at least this long.
    if (frame <= silentFrom + holdFrames) {
      ASSERT_NEAR(peak, 0.0f, 0.2f) << "held at frame " << frame;
    } else if (peak <= -69.0f) {
      released = true;
    }
  }
  EXPECT_TRUE(released) << "the hold lets go";
  // Read from channel 3 where the loop watched channel 0, and compared exactly: with silence the
  // port must be back at zero, not merely close to it.
  EXPECT_EQ(lv2.control(kFirstReductionPort + 3), 0.0f) << "silence is no reduction";
  lv2.deactivate();
}

// The library's descriptors carry the descriptions' URIs, by index.
TEST(Lv2Lookahead, TheLibraryAnswersTheDescriptionsUrisByIndex) {
  // RTLD_NOW resolves the library's symbols at load, so a missing one fails here with dlerror's
  // text and not at some later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
  // later.
  void* library = dlopen(QORV_LV2_DSP, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Entry = const LV2_Descriptor* (*)(std::uint32_t);
  const auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry(0), nullptr);
  ASSERT_NE(entry(1), nullptr);
  EXPECT_STREQ(entry(0)->URI, qorvDescription().lv2Uri);
  EXPECT_STREQ(entry(1)->URI, lookaheadDescription().lv2Uri);
  // A host counts the index up until it gets null, so the index after the last plugin must answer
  // null.
  EXPECT_EQ(entry(2), nullptr);
  EXPECT_EQ(lookaheadDescription().lv2UiUri, nullptr);
  // The descriptors and their URI strings live in the library, so nothing may read them after
  // this.
  dlclose(library);
}

// ---- Running ----

// Port values set before the run that starts at frame (or the first run
// from there).
struct Point {
  std::size_t frame;
  float gainDb;
  float ceilingDb;
};

// The host's block length as an option, beside the world's URID map.
class BlockFeatures {
 public:
  // The option points at the member length and the feature list points at other members. The
  // object therefore has to stay where it is and outlive the instances made with it; a copy would
  // still point into the first object.
  explicit BlockFeatures(std::int32_t maxBlock) : length(maxBlock) {
    LV2_URID_Map* map = world().map();
    options[0] = {LV2_OPTIONS_INSTANCE,
                  0,
                  map->map(map->handle, LV2_BUF_SIZE__maxBlockLength),
                  sizeof length,
                  map->map(map->handle, LV2_ATOM__Int),
                  &length};
  }
  const LV2_Feature* const* get() const { return list; }

 private:
  std::int32_t length;
  // Zeroed as a whole, so the second entry stays empty and ends the option array. The constructor
  // fills the first one, and optionsEntry sees that because it holds the array's address.
  LV2_Options_Option options[2]{};
  LV2_Feature mapEntry{LV2_URID__map, world().map()};
  LV2_Feature optionsEntry{LV2_OPTIONS__options, options};
  // LV2 feature lists end with a null pointer.
  const LV2_Feature* list[3]{&mapEntry, &optionsEntry, nullptr};
};

// What one pass through the plugin gave. applied goes on to throughCore, so that the reference
// changes its values at the same frames as the plugin did.
struct Result {
  Channels out;
  std::vector<Point> applied;  // at the frames where they took effect
  float latency = -1.0f;
};

// How the simulated host behaves. The defaults are a well-behaved host at 48 kHz, and a test
// overrides just the fields it is about.
struct Host {
  double rate = 48000.0;
  const LV2_Feature* const* features = world().features();
  // When false, run is called on an instance that was not activated. deactivate is still called at
  // the end.
  bool activate = true;
  bool emptyRuns = false;  // run(0) after every block
  bool armAllocations = false;
};

// Plays in through a new instance, one run per entry of sizes, and sets the ports between runs as
// the points fall due. The sizes must not add up to more than the channels' length, since the
// buffers are connected at a moving offset. The first point should be at frame 0, because this
// function connects Gain and Ceiling only when it applies a point.
Result throughLookahead(const Channels& in, const std::vector<std::uint32_t>& sizes,
                        const std::vector<Point>& points, const Host& host = {}) {
  Instance lv2(world().lookahead(), host.rate, host.features);
  lv2.setControl(kLatencyPort, -1.0f);
  if (host.activate) lv2.activate();
  Result r;
  // Reserved up front so that push_back in the loop does not allocate while allocations are being
  // counted. The output channels are sized before arming for the same reason.
  r.applied.reserve(points.size());
  for (int ch = 0; ch < kChannels; ++ch) r.out[ch].assign(in[ch].size(), 0.0f);
  std::size_t at = 0, next = 0;
  if (host.armAllocations) allocation::arm();
  for (std::uint32_t n : sizes) {
    // A port value can change only between runs, so a point waits for the first block that starts
    // at or after its frame. With blocks of 512, the point at 5000 takes effect at 5120 and the
    // one at 9000 at 9216. If several are due at once, only the latest is applied and recorded.
    if (next < points.size() && points[next].frame <= at) {
      while (next + 1 < points.size() && points[next + 1].frame <= at) ++next;
      lv2.setControl(kGainPort, points[next].gainDb);
      lv2.setControl(kCeilingPort, points[next].ceilingDb);
      r.applied.push_back({at, points[next].gainDb, points[next].ceilingDb});
      ++next;
    }
    for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
      // The LV2 call takes a non-const pointer for inputs too, hence the cast.
      lv2.connect(ch, const_cast<float*>(in[ch].data()) + at);
      lv2.connect(kChannels + ch, r.out[ch].data() + at);
    }
    lv2.run(n);
    // The ports are still connected to the block just played, so an empty run that wrote audio or
    // moved the stream on would show in the comparison.
    if (host.emptyRuns) lv2.run(0);
    at += n;
  }
  if (host.armAllocations) {
    EXPECT_EQ(allocation::count(), 0);
    allocation::disarm();
  }
  // Read after the last run and before lv2, which holds the port's value, goes out of scope.
  r.latency = lv2.control(kLatencyPort);
  lv2.deactivate();
  return r;
}

// The core's instance of Qorv Lookahead fed everything in one block, with
// the same values from the same frames.
Channels throughCore(const Channels& in, const std::vector<Point>& applied, double rate) {
  qorv::Instance core(lookaheadDescription());
  const std::size_t frames = in[0].size();
  // The whole length is announced as the largest block, so the core is allowed to take everything
  // at once.
  EXPECT_TRUE(core.prepare(rate, static_cast<std::uint32_t>(frames)));
  core.activate(true);
  Channels out;
  const float* inputs[kChannels];
  float* outputs[kChannels];
  for (int ch = 0; ch < kChannels; ++ch) {
    out[ch].assign(frames, 0.0f);
    inputs[ch] = in[ch].data();
    outputs[ch] = out[ch].data();
  }
  BlockRunner runner(core, inputs, outputs, static_cast<std::uint32_t>(frames));
  for (const Point& p : applied) {
    const auto frame = static_cast<std::uint32_t>(p.frame);
    // Uses the plugin's own conversion from port value to setting, then the bank's range.
    // Comparing with this reference therefore tests the audio and not the conversion, which has
    // its own test against written-out numbers below.
    runner.gainDb(frame, std::clamp(lv2::wholeDbOfPortValue(p.gainDb), 0, kMaxGainDb));
    runner.ceiling(frame, lv2::ceilingSettingOfPortValue(p.ceilingDb));
  }
  runner.finish();
  return out;
}

// True if the first frames samples of every channel are exactly zero. A channel shorter than that
// is checked only as far as it goes.
bool silentUntil(const Channels& c, std::size_t frames) {
  for (const auto& channel : c)
    for (std::size_t i = 0; i < frames && i < channel.size(); ++i)
      if (channel[i] != 0.0f) return false;
  return true;
}

// Draws 64 sizes from 1 to 3000 and lets blocks repeat them and trim the last one to fit. The seed
// is fixed, so a failure comes back on the next run with the same standard library.
std::vector<std::uint32_t> randomBlocks(std::size_t frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::uint32_t> size(1, 3000);
  std::vector<std::uint32_t> pattern(64);
  for (auto& s : pattern) s = size(rng);
  return blocks(pattern, frames);
}

// The first point sets both ports before the first run. The second raises the gain and lowers the
// ceiling, and the last turns the Ceiling Off, so that changes in both directions happen in
// mid-stream.
const std::vector<Point> kPoints = {{0, 12.0f, -1.0f}, {5000, 18.0f, -3.0f}, {9000, 6.0f, 0.1f}};

// The block pattern decides where the points take effect: in blocks of 4096 the second one waits
// until 8192 and the third until 12288. Each pattern is therefore compared with a reference made
// from its own applied points, not with one shared output.
TEST(Lv2Lookahead, OutputIsSilenceForTheLatencyThenTheCoresInOneBlock) {
  const Channels in = material(14000, 61);
  const std::uint32_t latency = lookaheadDescription().latencyAt(48000.0);
  const struct {
    const char* name;
    std::vector<std::uint32_t> sizes;
  } patterns[] = {
      {"1", blocks({1}, 14000)},       {"7", blocks({7}, 14000)},
      {"64", blocks({64}, 14000)},     {"511", blocks({511}, 14000)},
      {"4096", blocks({4096}, 14000)}, {"random", randomBlocks(14000, 3)},
  };
  for (const auto& p : patterns) {
    SCOPED_TRACE(p.name);
    const Result r = throughLookahead(in, p.sizes, kPoints);
    EXPECT_TRUE(silentUntil(r.out, latency));
    // Together with the line above, this puts the first non-zero sample exactly at index latency:
    // a plugin that delays longer than it reports fails here, one that delays less fails above.
    EXPECT_FALSE(silentUntil(r.out, latency + 1));
    EXPECT_TRUE(sameBits(r.out, throughCore(in, r.applied, 48000.0)));
  }
}

TEST(Lv2Lookahead, TheLatencyPortAnswersTheCoreAtEachRate) {
  // Three times the 16384 frames that the latency must reach at 192 kHz, so there is material
  // after the silence.
  const Channels in = material(3 * 16384, 67);
  for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    qorv::Instance core(lookaheadDescription());
    ASSERT_TRUE(core.prepare(rate, 512));
    const auto expected = static_cast<float>(core.latency());
    EXPECT_EQ(core.latency(), lookaheadDescription().latencyAt(rate));
    // The least latency doubles with the rate band: 4096 frames at 48 kHz, 8192 at 96 kHz and
    // 16384 at 192 kHz are each about 85 ms.
    EXPECT_GE(core.latency(), rate <= 48000.0 ? 4096u : rate <= 96000.0 ? 8192u : 16384u);

    // run(0) answers it before any audio, as hosts ask.
    Instance lv2(world().lookahead(), rate, world().features());
    // The latency port is the only one connected for this run, so the answer must not depend on
    // audio buffers.
    lv2.setControl(kLatencyPort, -1.0f);
    lv2.activate();
    lv2.run(0);
    EXPECT_EQ(lv2.control(kLatencyPort), expected);

    const Result r = throughLookahead(in, blocks({512}, in[0].size()), kPoints, {.rate = rate});
    EXPECT_EQ(r.latency, expected);
    EXPECT_TRUE(silentUntil(r.out, core.latency()));
    EXPECT_TRUE(sameBits(r.out, throughCore(in, r.applied, rate)));
  }
}

TEST(Lv2Lookahead, CallsACarelessHostMakes) {
  const Channels in = material(12000, 71);
  const std::vector<std::uint32_t> sizes = blocks({512}, in[0].size());
  const Result plain = throughLookahead(in, sizes, kPoints);
  // One reference serves all the cases, because the frames where points take effect depend only on
  // sizes, and those stay the same.
  const Channels core = throughCore(in, plain.applied, 48000.0);
  // Stops here if even the plain host differs, so that a failure below belongs to the odd call it
  // is named after.
  ASSERT_TRUE(sameBits(plain.out, core));
  // Has to outlive the loop, since a case holds only a pointer to its feature list. The blocks
  // played are 512 frames, eight times what it announces.
  const BlockFeatures announce64(64);
  const struct {
    const char* name;
    Host host;
  } cases[] = {
      {"an empty run after every block", {.emptyRuns = true}},
      {"blocks larger than the announced 64", {.features = announce64.get()}},
      {"run before activate", {.activate = false}},
      {"null features", {.features = nullptr}},
      {"no allocation while it runs", {.armAllocations = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(sameBits(throughLookahead(in, sizes, kPoints, c.host).out, core));
  }
}

// Deactivate and activate mid-stream start a new stream: what follows is a
// new instance's output for the rest.
TEST(Lv2Lookahead, ReactivationStartsAFreshStream) {
  const Channels in = material(16000, 73);
  Instance lv2(world().lookahead(), 48000.0, world().features());
  lv2.setControl(kGainPort, 12.0f);
  lv2.setControl(kCeilingPort, -2.0f);
  lv2.activate();
  // Starts as a copy of the input and is connected as both input and output, so this test also
  // runs the plugin in place.
  Channels out = in;
  // Must be a multiple of the 500-frame block, or the comparison in the loop would not meet it.
  // The total of 16000 must be one as well, so that the last run stays inside the buffers.
  const std::size_t cut = 7000;
  for (std::size_t at = 0; at < in[0].size(); at += 500) {
    if (at == cut) {
      lv2.deactivate();
      lv2.activate();
    }
    for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
      lv2.connect(ch, out[ch].data() + at);
      lv2.connect(kChannels + ch, out[ch].data() + at);
    }
    lv2.run(500);
  }
  // rest is cut from in and not from out, whose samples have been overwritten. The reference has
  // Gain 12 and Ceiling −2 from its first frame although the ports are not set again, so port
  // values have to survive the reactivation.
  Channels rest, got;
  for (int ch = 0; ch < kChannels; ++ch) {
    rest[ch].assign(in[ch].begin() + cut, in[ch].end());
    got[ch].assign(out[ch].begin() + cut, out[ch].end());
  }
  EXPECT_TRUE(sameBits(got, throughCore(rest, {{0, 12.0f, -2.0f}}, 48000.0)));
}

// ---- Saved state ----

// The host's side of the state interface: properties by key.
struct Properties {
  struct Value {
    std::vector<std::uint8_t> bytes;
    std::uint32_t type;
  };
  std::map<std::uint32_t, Value> values;

  // Copies the bytes, because the plugin's pointer need not stay valid after the call. A second
  // store under the same key replaces the first. The flags are ignored.
  static LV2_State_Status store(LV2_State_Handle h, std::uint32_t key, const void* value,
                                std::size_t size, std::uint32_t type, std::uint32_t) {
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    static_cast<Properties*>(h)->values[key] = {{bytes, bytes + size}, type};
    return LV2_STATE_SUCCESS;
  }
  // Hands out a pointer into the map, which holds as long as the entry is not changed, so from
  // must be left alone during a restore. An unknown key gives null and leaves the out parameters
  // unset.
  static const void* retrieve(LV2_State_Handle h, std::uint32_t key, std::size_t* size,
                              std::uint32_t* type, std::uint32_t* flags) {
    auto& values = static_cast<Properties*>(h)->values;
    const auto found = values.find(key);
    if (found == values.end()) return nullptr;
    *size = found->second.bytes.size();
    *type = found->second.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return found->second.bytes.data();
  }
};

// Asks the same map that the plugin gets through the world's features, so the numbers agree on
// both sides.
LV2_URID mapped(const char* uri) { return world().map()->map(world().map()->handle, uri); }
LV2_URID bankKey() { return mapped("urn:tellvane:qorv:lookahead:bank"); }

// Null if the plugin has no state interface. save and restore use the result unchecked, so a test
// that is not sure of it must check first.
const LV2_State_Interface* stateOf(const Instance& lv2) {
  return static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(lv2.get(), LV2_STATE__interface));
}

LV2_State_Status save(const Instance& lv2, Properties& to) {
  return stateOf(lv2)->save(lilv_instance_get_handle(lv2.get()), Properties::store, &to, 0,
                            nullptr);
}
LV2_State_Status restore(const Instance& lv2, Properties& from) {
  return stateOf(lv2)->restore(lilv_instance_get_handle(lv2.get()), Properties::retrieve, &from, 0,
                               nullptr);
}

// Saves through the interface and decodes the result, which is how these tests look at the bank
// inside an instance.
BankSnapshot savedBank(const Instance& lv2) {
  Properties p;
  EXPECT_EQ(save(lv2, p), LV2_STATE_SUCCESS);
  BankSnapshot s;
  EXPECT_TRUE(decodeLookaheadState(p.values[bankKey()].bytes, s));
  // If the plugin stored nothing under the key, the lookup makes an empty entry with type 0. The
  // world's map hands out numbers from 1, so this check then fails.
  EXPECT_EQ(p.values[bankKey()].type, mapped(LV2_ATOM__Chunk));
  return s;
}

// What the Ceiling port's values act as, read back from the saved bank.
TEST(Lv2Lookahead, CeilingAndGainPortValuesAsTheBankStoresThem) {
  // The setting counts tenths of a dB up from −6.0, rounded: −0.94 is 50.6 steps and becomes 51,
  // −5.96 is 0.4 and becomes 0. From 0.05 up the value means Off, while 0.04 still rounds to 60,
  // which is 0.0 dB. Values below the range stop at 0, and NaN gives the default.
  const struct {
    float ceilingDb;
    std::int32_t setting;
  } ceilings[] = {
      {-1.0f, 50},
      {-6.0f, 0},
      {0.0f, 60},
      {0.1f, kCeilingOff},
      {0.05f, kCeilingOff},
      {0.04f, 60},
      {-0.94f, 51},
      {-0.96f, 50},
      {-2.35f, 37},
      {-5.96f, 0},
      {-7.0f, 0},
      {3.0f, kCeilingOff},
      {kNaN, kCeilingDefault},
      {kInf, kCeilingOff},
      {-kInf, 0},
  };
  Instance lv2(world().lookahead(), 48000.0, world().features());
  lv2.activate();
  // One buffer serves all twelve audio ports, since only the stored bank matters here.
  float buffer[64]{};
  for (std::uint32_t port = 0; port < 2 * kChannels; ++port) lv2.connect(port, buffer);
  for (const auto& c : ceilings) {
    SCOPED_TRACE(c.ceilingDb);
    lv2.setControl(kCeilingPort, c.ceilingDb);
    // Connecting a port only gives the plugin an address. It reads the value in run, so the bank
    // can show it only after this call.
    lv2.run(64);
    const BankSnapshot s = savedBank(lv2);
    EXPECT_EQ(s.ceilings[static_cast<std::size_t>(s.current)], ceilingOfSetting(c.setting));
  }
  // Gain as Qorv's port, within the range a bank holds.
  const struct {
    float db;
    std::int32_t actsAs;
  } gains[] = {{12.0f, 12}, {12.5f, 13}, {-3.0f, 0}, {36.0f, kMaxGainDb}, {kNaN, 0}};
  // Half a dB rounds up (12.5 acts as 13), −3 stops at 0, 36 stops at the bank's maximum, and NaN
  // acts as 0.
  for (const auto& g : gains) {
    SCOPED_TRACE(g.db);
    lv2.setControl(kGainPort, g.db);
    lv2.run(64);
    const BankSnapshot s = savedBank(lv2);
    EXPECT_EQ(s.gains[static_cast<std::size_t>(s.current)], gainOfDb(g.actsAs));
  }
}

TEST(Lv2Lookahead, StateRoundTripsAndForeignStatesAreRefused) {
  // A bank no port can make: names, another current program, its values.
  BankSnapshot bank;
  bank.current = 3;
  for (std::size_t i = 0; i < kNumPrograms; ++i) {
    bank.gains[i] = gainOfDb(static_cast<std::int32_t>(i));
    // Gives each program a different pair: program 5 gets 5 dB and setting 15. Programs swapped or
    // shifted on the way would show.
    bank.ceilings[i] = ceilingOfSetting(static_cast<std::int32_t>(i * 3));
    std::snprintf(bank.names[i].data(), kProgramNameSize, "Program %zu", i);
  }
  const auto lookaheadBytes = encodeLookaheadState(bank);
  const auto qorvBytes = encodeBankState(bank);
  Properties mine;
  mine.values[bankKey()] = {{lookaheadBytes.begin(), lookaheadBytes.end()},
                            mapped(LV2_ATOM__Chunk)};

  Instance lv2(world().lookahead(), 48000.0, world().features());
  // Everything below goes through this interface, so the test cannot go on without it.
  ASSERT_NE(stateOf(lv2), nullptr);
  // The instance is not run between restore and save, so port values have no chance to change the
  // bank before it is compared.
  ASSERT_EQ(restore(lv2, mine), LV2_STATE_SUCCESS);
  Properties saved;
  ASSERT_EQ(save(lv2, saved), LV2_STATE_SUCCESS);
  EXPECT_EQ(saved.values[bankKey()].bytes, mine.values[bankKey()].bytes);

  auto damaged = mine.values[bankKey()].bytes;
  // Flips one bit and keeps the length, so a check of the size alone would not notice it.
  damaged[20] ^= 1;
  const std::vector<std::uint8_t> qorv(qorvBytes.begin(), qorvBytes.end());
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    LV2_URID type;
    LV2_State_Status status;
  } foreign[] = {
      {"Qorv's bank", qorv, mapped(LV2_ATOM__Chunk), LV2_STATE_ERR_UNKNOWN},
      {"a damaged bank", damaged, mapped(LV2_ATOM__Chunk), LV2_STATE_ERR_UNKNOWN},
      {"a short bank",
       {lookaheadBytes.begin(), lookaheadBytes.end() - 1},
       mapped(LV2_ATOM__Chunk),
       LV2_STATE_ERR_UNKNOWN},
      {"another type", mine.values[bankKey()].bytes, mapped(LV2_ATOM__String),
       LV2_STATE_ERR_BAD_TYPE},
  };
  // A refused state must leave the bank untouched. The instance is saved again after each refusal
  // and compared with the bank restored above, so a restore that writes before it has checked
  // everything fails here.
  for (const auto& f : foreign) {
    SCOPED_TRACE(f.name);
    Properties p;
    p.values[bankKey()] = {f.bytes, f.type};
    EXPECT_EQ(restore(lv2, p), f.status);
    Properties after;
    ASSERT_EQ(save(lv2, after), LV2_STATE_SUCCESS);
    EXPECT_EQ(after.values[bankKey()].bytes, mine.values[bankKey()].bytes);
  }
  // A state of port values alone (a preset) keeps the bank.
  Properties none;
  // retrieve finds no entry and answers null, which the plugin must treat as success, unlike the
  // bad entries above.
  EXPECT_EQ(restore(lv2, none), LV2_STATE_SUCCESS);
  Properties after;
  ASSERT_EQ(save(lv2, after), LV2_STATE_SUCCESS);
  EXPECT_EQ(after.values[bankKey()].bytes, mine.values[bankKey()].bytes);

  // Qorv's state is its Gain port, as it always was: no interface that a
  // Lookahead bank could reach.
  Instance plain(48000.0);
  EXPECT_EQ(stateOf(plain), nullptr);

  // Without the host's URID map there is no chunk to store.
  Instance unmapped(world().lookahead(), 48000.0, nullptr);
  Properties nothing;
  EXPECT_EQ(save(unmapped, nothing), LV2_STATE_ERR_NO_FEATURE);
  // The bank passed in is the valid one from above, so the refusal can come only from the absent
  // map.
  EXPECT_EQ(restore(unmapped, mine), LV2_STATE_ERR_NO_FEATURE);
}

// lilv's own state, as jalv and Ardour save one: the ports and the bank
// come back into a new instance.
const void* portValue(const char* symbol, void* data, std::uint32_t* size, std::uint32_t* type) {
  auto* values = static_cast<std::map<std::string, float>*>(data);
  const auto found = values->find(symbol);
  if (found == values->end()) return nullptr;
  *size = sizeof(float);
  *type = mapped(LV2_ATOM__Float);
  return &found->second;
}

// The size is checked before the copy, since the target is one float. A value of another size is
// dropped and its symbol does not appear in the map.
void setPortValue(const char* symbol, void* data, const void* value, std::uint32_t size,
                  std::uint32_t) {
  if (size == sizeof(float))
    std::memcpy(&(*static_cast<std::map<std::string, float>*>(data))[symbol], value, size);
}

TEST(Lv2Lookahead, LilvStateCarriesPortsAndBank) {
  Instance from(world().lookahead(), 48000.0, world().features());
  float buffer[64]{};
  for (std::uint32_t port = 0; port < 2 * kChannels; ++port) from.connect(port, buffer);
  from.setControl(kGainPort, 9.0f);
  from.setControl(kCeilingPort, -0.5f);
  from.activate();
  // Brings the two port values into the bank, which is what the state interface saves.
  from.run(64);
  std::map<std::string, float> ports{{"gain", 9.0f}, {"ceiling", -0.5f}};
  LilvState* state =
      lilv_state_new_from_instance(world().lookahead(), from.get(), world().map(), nullptr, nullptr,
                                   nullptr, nullptr, portValue, &ports, 0, nullptr);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(text(lilv_state_get_plugin_uri(state)), kLookaheadUri);

  // Never run, and lilv gives the port values to the restored map instead of to this instance.
  // Whatever its bank holds at the end must have come through the state interface.
  Instance to(world().lookahead(), 48000.0, world().features());
  std::map<std::string, float> restored;
  lilv_state_restore(state, to.get(), setPortValue, &restored, 0, world().features());
  lilv_state_free(state);
  EXPECT_EQ(restored["gain"], 9.0f);
  EXPECT_EQ(restored["ceiling"], -0.5f);
  Properties a, b;
  ASSERT_EQ(save(from, a), LV2_STATE_SUCCESS);
  ASSERT_EQ(save(to, b), LV2_STATE_SUCCESS);
  EXPECT_EQ(a.values[bankKey()].bytes, b.values[bankKey()].bytes);
  const BankSnapshot s = savedBank(to);
  EXPECT_EQ(s.gains[0], gainOfDb(9));
  // −0.5 dB is 5.5 dB above −6.0, which makes 55 steps of a tenth.
  EXPECT_EQ(s.ceilings[0], ceilingOfSetting(55));
}

}  // namespace
}  // namespace qorv::lv2test
