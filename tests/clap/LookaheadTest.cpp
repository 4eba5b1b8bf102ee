// Qorv Lookahead as a CLAP host sees it beside Qorv in qorv.clap: its
// descriptor, its two stepped parameters, its latency by sample rate and the
// host's notice when that changes, and its own saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ClapHost.h"
#include "Description.h"
#include "Instance.h"

using namespace claphost;

namespace {

// Passed as the Host's third argument this id selects the Lookahead. A Host built from the module
// alone, or with a null id, is Qorv, so many tests below hold one of each from the same module.
constexpr char kLookaheadId[] = "com.tellvane.qorv.lookahead";
constexpr qorv::clap::id kGain = 0;
// The Ceiling travels as a setting number, not as decibels: 0 is -6.0 dBTP, each step adds 0.1 dB
// up to 60 for 0.0 dBTP, and 61 is Off. The default 50 is thus -6.0 + 5.0 = -1.0 dBTP.
constexpr qorv::clap::id kCeiling = 1;

// The descriptor's feature list carries no length; it ends at a null pointer, which the loop
// relies on to stop.
std::vector<std::string> featuresOf(const qorv::clap::PluginDescriptor& d) {
  std::vector<std::string> features;
  for (const char* const* f = d.features; *f != nullptr; ++f) features.emplace_back(*f);
  return features;
}

// What the core answers at a rate: the figure the plug-in must report.
std::uint32_t coreLatency(double rate) {
  // The figure comes from a core instance of its own, not from the plug-in under test, so the two
  // answers are reached separately. A failed prepare is recorded, and the latency is still
  // returned.
  qorv::Instance instance(qorv::lookaheadDescription());
  EXPECT_TRUE(instance.prepare(rate, 512));
  return instance.latency();
}

std::uint32_t latencyOf(const Host& host) {
  // The plug-in must offer the latency extension, as the pointer is used at once. The answer is
  // asked for anew on each call, so it can be compared before and after an activation.
  return host.extension<qorv::clap::PluginLatency>(qorv::clap::kExtLatency)->get(host.plugin());
}

// Sets a value with one event at frame 0 and no process call, so it also works on a plug-in that
// was never activated. Events the plug-in sends back are dropped.
void flush(Host& host, qorv::clap::id param, double value) {
  EventList events;
  events.addParam(0, param, value);
  OutputList out;
  host.params().flush(host.plugin(), events.list(), out.list());
}

// The start value -1.0 lies outside the range of both parameters, so a getValue that writes
// nothing cannot pass for a real setting. A failed read is recorded and -1.0 returned.
double valueOf(const Host& host, qorv::clap::id param) {
  double v = -1.0;
  EXPECT_TRUE(host.params().getValue(host.plugin(), param, &v));
  return v;
}

}  // namespace

// ---- Factory ----

TEST(ClapLookahead, TheFactoryListsBothPlugIns) {
  Module module;
  const qorv::clap::PluginFactory& f = module.factory();
  // The order of the table below is the factory's index order, Qorv first. The count must be right
  // before the loop asks for descriptors by index.
  ASSERT_EQ(f.getPluginCount(&f), 2u);
  const struct {
    const char* id;
    const char* name;
  } listed[] = {{"com.tellvane.qorv", "Qorv"}, {kLookaheadId, "Qorv Lookahead"}};
  for (std::uint32_t i = 0; i < 2; ++i) {
    const qorv::clap::PluginDescriptor* d = f.getPluginDescriptor(&f, i);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clapVersion.major, 1u);
    EXPECT_STREQ(d->id, listed[i].id);
    EXPECT_STREQ(d->name, listed[i].name);
    EXPECT_STREQ(d->vendor, "Tellvane");
    EXPECT_STREQ(d->version, QORV_VERSION);
    for (const char* s : {d->url, d->manualUrl, d->supportUrl, d->description})
      ASSERT_NE(s, nullptr);
    EXPECT_EQ(featuresOf(*d),
              (std::vector<std::string>{"audio-effect", "limiter", "mastering", "surround"}));
  }
  EXPECT_STRNE(f.getPluginDescriptor(&f, 0)->description,
               f.getPluginDescriptor(&f, 1)->description);

  // Each id makes its own plug-in, whose record points at its descriptor.
  for (std::uint32_t i = 0; i < 2; ++i) {
    const char* id = f.getPluginDescriptor(&f, i)->id;
    Host host(module, true, id);
    // Compares addresses, not contents: the plug-in's record must point at the very descriptor the
    // factory hands out for that index.
    EXPECT_EQ(host.plugin()->desc, f.getPluginDescriptor(&f, i));
  }
  // The two refused ids guard the comparison from both sides: one continues a valid id by a
  // character, the other is cut short but still begins with Qorv's whole id. Only a match of the
  // full string may create a plug-in.
  qorv::clap::Host bare{};
  bare.clapVersion = qorv::clap::kVersion;
  EXPECT_EQ(f.createPlugin(&f, &bare, "com.tellvane.qorv.lookahead2"), nullptr);
  EXPECT_EQ(f.createPlugin(&f, &bare, "com.tellvane.qorv.look"), nullptr);
}

TEST(ClapLookahead, ExtensionsAreQorvsWithAnEditorOfItsOwn) {
  Module module;
  Host host(module, true, kLookaheadId);
  const qorv::clap::Plugin* p = host.plugin();
  for (const char* id :
       {"clap.audio-ports", "clap.surround/4", "clap.surround.draft/4", "clap.params", "clap.state",
        "clap.latency", "clap.tail", "clap.audio-ports-config", "clap.audio-ports-config-info/1",
        "clap.audio-ports-config-info/draft-0"})
    EXPECT_NE(p->getExtension(p, id), nullptr) << id;
  // Its own editor (ClapLookaheadGuiTest), which the host's timers run, and
  // on X11 its descriptor (Windows delivers the editor's messages itself).
  for (const char* id : {"clap.gui", "clap.timer-support"})
    EXPECT_NE(p->getExtension(p, id), nullptr) << id;
#if !defined(_WIN32)
  EXPECT_NE(p->getExtension(p, "clap.posix-fd-support"), nullptr);
#endif

  // Ports and configurations as Qorv's.
  Host qorv(module);
  const auto* ours = host.extension<qorv::clap::PluginAudioPortsConfig>("clap.audio-ports-config");
  const auto* theirs =
      qorv.extension<qorv::clap::PluginAudioPortsConfig>("clap.audio-ports-config");
  // Equal counts are required before the loop, because it uses the Lookahead's count to index
  // Qorv's configurations as well.
  ASSERT_EQ(ours->count(p), theirs->count(qorv.plugin()));
  for (std::uint32_t i = 0; i < ours->count(p); ++i) {
    qorv::clap::AudioPortsConfig a, b;
    ASSERT_TRUE(ours->get(p, i, &a));
    ASSERT_TRUE(theirs->get(qorv.plugin(), i, &b));
    EXPECT_EQ(a.configId, b.configId);
    EXPECT_STREQ(a.name, b.name);
    EXPECT_EQ(a.mainInputChannelCount, b.mainInputChannelCount);
    EXPECT_STREQ(a.mainInputPortType, b.mainInputPortType);
  }
  const auto* ports = host.extension<qorv::clap::PluginAudioPorts>("clap.audio-ports");
  for (const bool isInput : {true, false}) {
    ASSERT_EQ(ports->count(p, isInput), 1u);
    qorv::clap::AudioPortInfo info;
    ASSERT_TRUE(ports->get(p, 0, isInput, &info));
    EXPECT_EQ(info.channelCount, 6u);
    EXPECT_STREQ(info.portType, "surround");
  }
}

// ---- Parameters ----

TEST(ClapLookahead, GainAndCeilingInfo) {
  Module module;
  Host host(module, true, kLookaheadId);
  const qorv::clap::Plugin* p = host.plugin();
  ASSERT_EQ(host.params().count(p), 2u);
  const struct {
    qorv::clap::id id;
    const char* name;
    double minimum, maximum, defaultValue;
  } expected[] = {{kGain, "Gain", 0, 24, 0}, {kCeiling, "Ceiling", 0, 61, 50}};
  for (std::uint32_t i = 0; i < 2; ++i) {
    qorv::clap::ParamInfo info;
    // Filling the struct with a non-zero pattern exposes any checked field getInfo leaves
    // unwritten: a forgotten cookie would not be null, and a forgotten module would not be an
    // empty string.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_TRUE(host.params().getInfo(p, i, &info));
    EXPECT_EQ(info.paramId, expected[i].id);
    // The flags are compared as a whole, so an additional flag fails the test just as a missing
    // one does.
    EXPECT_EQ(info.flags, qorv::clap::kParamIsStepped | qorv::clap::kParamIsAutomatable);
    EXPECT_EQ(info.cookie, nullptr);
    EXPECT_STREQ(info.name, expected[i].name);
    EXPECT_STREQ(info.module, "");
    EXPECT_EQ(info.minValue, expected[i].minimum);
    EXPECT_EQ(info.maxValue, expected[i].maximum);
    EXPECT_EQ(info.defaultValue, expected[i].defaultValue);
    EXPECT_EQ(valueOf(host, expected[i].id), expected[i].defaultValue);
  }
  qorv::clap::ParamInfo info;
  EXPECT_FALSE(host.params().getInfo(p, 2, &info));
  // An unknown parameter must be refused without touching the output, hence a start value that
  // would show a write.
  double v = 5.0;
  EXPECT_FALSE(host.params().getValue(p, 2, &v));
  EXPECT_EQ(v, 5.0);
  // Qorv still has its one parameter and no Ceiling.
  Host qorv(module);
  EXPECT_EQ(qorv.params().count(qorv.plugin()), 1u);
  EXPECT_FALSE(qorv.params().getValue(qorv.plugin(), kCeiling, &v));
  EXPECT_FALSE(qorv.params().textToValue(qorv.plugin(), kCeiling, "-1.0 dBTP", &v));
}

TEST(ClapLookahead, ValuesAsTextAndBack) {
  Module module;
  Host host(module, true, kLookaheadId);
  const qorv::clap::Plugin* p = host.plugin();
  // These rows fix how a number becomes a step. A value a hair under a whole number counts as that
  // number (11.9999999 gives 12, 49.9999999 gives 50), while any other fraction is cut off (50.7
  // gives 50). Values out of range go to the nearest end: 99 to Gain 24, -3 to Ceiling 0, 200 to
  // Ceiling 61.
  const struct {
    qorv::clap::id id;
    double value;
    const char* text;
  } shown[] = {
      {kGain, 0.0, "0 dB"},
      {kGain, 12.7, "12 dB"},  // stepped: truncated, as Qorv's
      {kGain, 11.9999999, "12 dB"},
      {kGain, 99.0, "24 dB"},
      {kCeiling, 0.0, "-6.0 dBTP"},
      {kCeiling, 50.0, "-1.0 dBTP"},
      {kCeiling, 49.9999999, "-1.0 dBTP"},
      {kCeiling, 50.7, "-1.0 dBTP"},
      {kCeiling, 59.0, "-0.1 dBTP"},
      {kCeiling, 60.0, "0.0 dBTP"},
      {kCeiling, 61.0, "Off"},
      {kCeiling, -3.0, "-6.0 dBTP"},
      {kCeiling, 200.0, "Off"},
  };
  for (const auto& c : shown) {
    char text[64] = "x";
    ASSERT_TRUE(host.params().valueToText(p, c.id, c.value, text, sizeof text)) << c.value;
    EXPECT_STREQ(text, c.text) << c.id << " " << c.value;
  }
  // Not a number, an unknown parameter and a buffer of size zero are each refused, and the text
  // must survive all three calls.
  char text[16] = "keep";
  EXPECT_FALSE(host.params().valueToText(p, kCeiling, std::nan(""), text, sizeof text));
  EXPECT_FALSE(host.params().valueToText(p, 2, 1.0, text, sizeof text));
  EXPECT_FALSE(host.params().valueToText(p, kCeiling, 1.0, text, 0));
  EXPECT_STREQ(text, "keep");
  // Four bytes hold three characters and the terminator, so "-1.0 dBTP" becomes "-1." and the call
  // still succeeds.
  char small[4] = "abc";
  ASSERT_TRUE(host.params().valueToText(p, kCeiling, 50.0, small, sizeof small));
  EXPECT_STREQ(small, "-1.");  // cut, still terminated

  // Typed text follows other rules than the table above: it rounds to the nearest step, so "12.5"
  // gives 13 rather than 12. A Ceiling is turned into its setting, as -1.5 gives (-1.5 + 6.0) × 10
  // = 45, with a comma or spaces accepted. Numbers above 0 dBTP stop at 60; Off is reached by its
  // word alone.
  const struct {
    qorv::clap::id id;
    const char* text;
    std::optional<double> value;
  } typed[] = {
      {kGain, "12 dB", 12},
      {kGain, "12.5", 13},
      {kGain, "-1.0 dBTP", std::nullopt},
      {kCeiling, "-1.0 dBTP", 50},
      {kCeiling, "-1", 50},
      {kCeiling, " - 1,5 dB ", 45},
      {kCeiling, "off", 61},
      {kCeiling, "OFF", 61},
      {kCeiling, "0", 60},
      {kCeiling, "+2", 60},
      {kCeiling, "-12", 0},
      {kCeiling, "", std::nullopt},
      {kCeiling, "dBTP", std::nullopt},
      {kCeiling, "12 dBx", std::nullopt},
  };
  for (const auto& c : typed) {
    double v = -1.0;
    EXPECT_EQ(host.params().textToValue(p, c.id, c.text, &v), c.value.has_value()) << c.text;
    if (c.value) {
      EXPECT_EQ(v, *c.value) << c.text;
    }
  }
  double v = -1.0;
  EXPECT_FALSE(host.params().textToValue(p, kCeiling, nullptr, &v));
  EXPECT_FALSE(host.params().textToValue(p, kCeiling, "-1", nullptr));
  EXPECT_FALSE(host.params().textToValue(p, 2, "-1", &v));

  // Every value shown reads back as itself, and a flush sets it.
  for (std::int32_t s = 0; s <= 61; ++s) {
    // Runs through all 62 settings, Off included, so no two may share a text: if they did, one of
    // them would read back as the other.
    char t[64];
    ASSERT_TRUE(host.params().valueToText(p, kCeiling, s, t, sizeof t));
    ASSERT_TRUE(host.params().textToValue(p, kCeiling, t, &v)) << t;
    EXPECT_EQ(v, s) << t;
    flush(host, kCeiling, s);
    EXPECT_EQ(valueOf(host, kCeiling), s);
  }
  // Both values are read after both flushes, which shows that setting one parameter leaves the
  // other alone.
  flush(host, kGain, 17.0);
  flush(host, kCeiling, 33.0);
  EXPECT_EQ(valueOf(host, kGain), 17.0);
  EXPECT_EQ(valueOf(host, kCeiling), 33.0);
  flush(host, kCeiling, std::nan(""));  // selects nothing
  EXPECT_EQ(valueOf(host, kCeiling), 33.0);
}

// ---- Latency ----

TEST(ClapLookahead, LatencyIsTheCoresAtEachRate) {
  Module module;
  const struct {
    double rate;
    std::uint32_t lookahead;  // the least it holds back
  } rates[] = {{44100, 4096}, {48000, 4096}, {96000, 8192}, {192000, 16384}};
  for (const auto& r : rates) {
    SCOPED_TRACE(r.rate);
    Host host(module, true, kLookaheadId);
    ASSERT_TRUE(host.activate(r.rate, 1, 512));
    const std::uint32_t latency = latencyOf(host);
    // Three answers must agree: the activated plug-in's, a prepared core instance's, and the one
    // the description works out from the rate alone.
    EXPECT_EQ(latency, coreLatency(r.rate));
    EXPECT_EQ(latency, qorv::lookaheadDescription().latencyAt(r.rate));
    EXPECT_GE(latency, r.lookahead);
    // Qorv has none at any rate and never tells of a change.
    Host qorv(module);
    ASSERT_TRUE(qorv.activate(r.rate, 1, 512));
    EXPECT_EQ(latencyOf(qorv), 0u);
    EXPECT_EQ(qorv.count("latency.changed"), 0u);
  }
}

TEST(ClapLookahead, ARateThatMovesTheLatencyIsToldDuringActivate) {
  Module module;
  Host host(module, true, kLookaheadId);
  // Before any activation the answer is the usual rate's (48 kHz).
  std::uint32_t known = latencyOf(host);
  EXPECT_EQ(known, coreLatency(48000));
  // Repeated rates must bring no notice. The moves to 96, 192, 48 and again 96 kHz account for the
  // four notices required at the end; that count is a lower bound because the step to 44.1 kHz is
  // judged only by comparing the figures.
  const double rates[] = {48000, 44100, 96000, 96000, 192000, 48000, 48000, 96000};
  for (const double rate : rates) {
    SCOPED_TRACE(rate);
    // The host's count runs on over all activations, so only the difference across this one tells
    // whether it sent a notice.
    const std::size_t before = host.count("latency.changed");
    ASSERT_TRUE(host.activate(rate, 1, 512));
    const std::uint32_t now = latencyOf(host);
    EXPECT_EQ(now, coreLatency(rate));
    EXPECT_EQ(host.count("latency.changed") - before, now != known ? 1u : 0u);
    known = now;
    // Processing changes nothing, nor does a reset, nor does deactivating.
    Buffers in(64), out(64);
    qorv::clap::AudioBuffer ib = in.buffer(), ob = out.buffer();
    const qorv::clap::Plugin* p = host.plugin();
    ASSERT_TRUE(p->startProcessing(p));
    EXPECT_EQ(host.process(&ib, &ob, 64), qorv::clap::kProcessContinue);
    p->reset(p);
    p->stopProcessing(p);
    // The next pass can activate only after this, since a plug-in that is already active refuses
    // another activation.
    host.deactivate();
    EXPECT_EQ(latencyOf(host), now);
  }
  // A refused activation keeps what the host knows.
  const std::size_t before = host.count("latency.changed");
  EXPECT_FALSE(host.activate(0.0, 1, 512));
  EXPECT_EQ(host.count("latency.changed"), before);
  EXPECT_EQ(latencyOf(host), known);
  EXPECT_EQ(host.misplacedCalls(), std::vector<std::string>{});
  EXPECT_GE(host.count("latency.changed"), 4u);
}

TEST(ClapLookahead, AHostWithoutTheLatencyExtensionStillActivates) {
  Module module;
  // The false makes a host without that extension. Both rates differ from the 48 kHz the plug-in
  // starts from and from each other, so a latency change occurs with nobody to tell, and the
  // answer must still be right.
  Host host(module, false, kLookaheadId);
  ASSERT_TRUE(host.activate(96000, 1, 512));
  EXPECT_EQ(latencyOf(host), coreLatency(96000));
  host.deactivate();
  ASSERT_TRUE(host.activate(44100, 1, 512));
  EXPECT_EQ(latencyOf(host), coreLatency(44100));
}

// ---- Saved state ----

TEST(ClapLookahead, StateRoundTripAndEachRefusesTheOthers) {
  Module module;
  // Declared outside the block so that the bytes outlive the hosts that saved them; every later
  // case loads into a new host.
  std::vector<std::uint8_t> lookaheadState, qorvState;
  {
    Host host(module, true, kLookaheadId);
    flush(host, kGain, 17.0);
    flush(host, kCeiling, 33.0);
    lookaheadState = host.save();
    Host qorv(module);
    qorv.flushGain(9.0);
    qorvState = qorv.save();
  }
  // The exact sizes pin the saved layouts. They also must hold before the bytes are picked apart,
  // here for the first four and below for byte 100.
  ASSERT_EQ(lookaheadState.size(), 522u);
  EXPECT_EQ(std::string(lookaheadState.begin(), lookaheadState.begin() + 4), "QorL");
  ASSERT_EQ(qorvState.size(), 458u);

  {
    Host restored(module, true, kLookaheadId);
    ASSERT_TRUE(restored.load(lookaheadState, 3));
    EXPECT_EQ(valueOf(restored, kGain), 17.0);
    EXPECT_EQ(valueOf(restored, kCeiling), 33.0);
    // A successful load asks the host once to read the values again; the refused loads below must
    // not ask at all.
    EXPECT_EQ(restored.count("params.rescan"), 1u);
    EXPECT_EQ(restored.save(), lookaheadState);  // the whole bank came back
  }

  std::vector<std::uint8_t> damaged = lookaheadState;
  // Flips a single bit and leaves the size and the first four bytes right, so the refusal has to
  // come from a check of the contents.
  damaged[100] ^= 0x10;
  std::vector<std::uint8_t> wrongMagic = lookaheadState;
  wrongMagic[3] = 'v';
  std::vector<std::uint8_t> truncated(lookaheadState.begin(), lookaheadState.end() - 1);
  std::vector<std::uint8_t> longer = lookaheadState;
  longer.push_back(0);
  const std::string lookaheadRefusal =
      "log 2 Qorv Lookahead: the state is not Qorv Lookahead's or is damaged; nothing changed";
  const std::string qorvRefusal =
      "log 2 Qorv: the state is not Qorv's or is damaged; nothing changed";
  const struct {
    const char* what;
    const char* into;  // plug-in id; null for Qorv
    // The members are references to the vectors above. The empty list in the last row makes a
    // temporary, which the language keeps alive as long as this array because it is bound in a
    // braced aggregate initialisation.
    const std::vector<std::uint8_t>& bytes;
    const std::string& message;
  } refused[] = {
      {"Qorv's state into the Lookahead", kLookaheadId, qorvState, lookaheadRefusal},
      {"the Lookahead's state into Qorv", nullptr, lookaheadState, qorvRefusal},
      {"a damaged byte", kLookaheadId, damaged, lookaheadRefusal},
      {"Qorv's magic on the Lookahead's bytes", kLookaheadId, wrongMagic, lookaheadRefusal},
      {"one byte short", kLookaheadId, truncated, lookaheadRefusal},
      {"one byte more", kLookaheadId, longer, lookaheadRefusal},
      {"nothing", kLookaheadId, {}, lookaheadRefusal},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    Host host(module, true, r.into);
    // Moves the Ceiling off its default of 50, so a refused load that fell back to defaults would
    // show in the comparison. Qorv has no Ceiling and is left as it is.
    if (r.into != nullptr) flush(host, kCeiling, 12.0);
    const std::vector<std::uint8_t> before = host.save();
    EXPECT_FALSE(host.load(r.bytes, 5));
    EXPECT_EQ(host.save(), before);  // nothing changed
    EXPECT_EQ(host.count("params.rescan"), 0u);
    EXPECT_EQ(host.count(r.message), 1u);
  }

  // A stream that fails says so.
  Host host(module, true, kLookaheadId);
  // A read that fails partway has its own log message, distinct from the one for bytes that were
  // read but refused, and it too must leave the default Ceiling in place.
  IStream failing(lookaheadState, 7, 100);
  EXPECT_FALSE(host.state().load(host.plugin(), failing.stream()));
  EXPECT_EQ(host.count("log 2 Qorv Lookahead: the state could not be read; nothing changed"), 1u);
  EXPECT_EQ(valueOf(host, kCeiling), 50.0);
}

TEST(ClapLookahead, StateLoadedWhileActivePlaysFromTheNextBlock) {
  Module module;
  std::vector<std::uint8_t> saved;
  {
    Host source(module, true, kLookaheadId);
    flush(source, kGain, 6.0);
    flush(source, kCeiling, 20.0);
    saved = source.save();
  }
  Host host(module, true, kLookaheadId);
  // Activation comes before the load on purpose: the state has to reach a plug-in whose engine is
  // already prepared.
  ASSERT_TRUE(host.activate(48000, 1024, 2048));
  ASSERT_TRUE(host.load(saved));
  // The loaded values are visible at once, before any block has been processed.
  EXPECT_EQ(valueOf(host, kGain), 6.0);
  EXPECT_EQ(valueOf(host, kCeiling), 20.0);
  Buffers in(1024), out(1024);
  qorv::clap::AudioBuffer ib = in.buffer(), ob = out.buffer();
  EXPECT_EQ(host.process(&ib, &ob, 1024), qorv::clap::kProcessContinue);
  // Saving after a block shows that the audio side took over the loaded state; had the block run
  // on with the old values and written them back, the bytes would differ.
  EXPECT_EQ(host.save(), saved);
}
