// What a host learns of qorv.clap before it processes anything: the entry,
// the factory and Qorv's descriptor, the extensions, ports and layouts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClapHost.h"

using namespace claphost;

// Drives the plug-in through its C interface as a host would: init on the entry opens the way to
// the factory, the factory makes instances, and an instance hands out extension records whose
// functions take it as first argument. The first test counts init and deinit by hand and needs an
// entry that nobody has initialised yet. The later ones work through a Module, and the extension
// and port tests through a Host built on it. Wrong ids, indices past the end and null arguments
// are mixed in and must come back as null, false or zero.
TEST(ClapEntry, VersionAndRepeatedInit) {
  const qorv::clap::PluginEntry& entry = Module::entry();
  EXPECT_EQ(entry.clapVersion.major, 1u);
  EXPECT_GE(entry.clapVersion.minor, 2u);
  // Before any init there is no factory; init counts, the last deinit ends it.
  EXPECT_EQ(entry.getFactory(qorv::clap::kPluginFactoryId), nullptr);
  ASSERT_TRUE(entry.init(clapPath().c_str()));
  ASSERT_TRUE(entry.init(clapPath().c_str()));
  // Two inits are outstanding, so this takes the count from 2 to 1 and the factory must stay
  // available; the next deinit reaches 0.
  entry.deinit();
  EXPECT_NE(entry.getFactory(qorv::clap::kPluginFactoryId), nullptr);
  entry.deinit();
  EXPECT_EQ(entry.getFactory(qorv::clap::kPluginFactoryId), nullptr);
  entry.deinit();  // one too many changes nothing
  // Shows that the surplus deinit was not counted: had it taken the count to -1, this init would
  // only bring it back to 0 and the factory below would be null.
  ASSERT_TRUE(entry.init(clapPath().c_str()));
  EXPECT_NE(entry.getFactory(qorv::clap::kPluginFactoryId), nullptr);
  EXPECT_EQ(entry.getFactory("clap.preset-discovery-factory/2"), nullptr);
  EXPECT_EQ(entry.getFactory(nullptr), nullptr);
  entry.deinit();
}

TEST(ClapEntry, QorvsDescriptorComesFirst) {
  Module module;
  const qorv::clap::PluginFactory& f = module.factory();
  ASSERT_EQ(f.getPluginCount(&f), 2u);  // Qorv Lookahead after it (LookaheadTest.cpp)
  // With a count of 2 the valid indices are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(f.getPluginDescriptor(&f, 2), nullptr);
  const qorv::clap::PluginDescriptor* d = f.getPluginDescriptor(&f, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->clapVersion.major, 1u);
  EXPECT_STREQ(d->id, "com.tellvane.qorv");
  EXPECT_STREQ(d->name, "Qorv");
  EXPECT_STREQ(d->vendor, "Tellvane");
  EXPECT_STREQ(d->version, QORV_VERSION);
  for (const char* s : {d->url, d->manualUrl, d->supportUrl, d->description}) ASSERT_NE(s, nullptr);
  std::vector<std::string> features;
  // The list has no length field and ends at a null pointer. The comparison below covers order as
  // well as content, so moving a feature fails too.
  for (const char* const* f = d->features; *f != nullptr; ++f) features.emplace_back(*f);
  EXPECT_EQ(features,
            (std::vector<std::string>{"audio-effect", "limiter", "mastering", "surround"}));
}

TEST(ClapEntry, CreateRefusesWhatItCannotServe) {
  Module module;
  const qorv::clap::PluginFactory& f = module.factory();
  qorv::clap::Host host{};
  host.clapVersion = qorv::clap::kVersion;
  host.name = "h";
  host.version = "1";
  // The host's version is acceptable in these three calls and each spoils a single argument, so a
  // null result has one cause.
  EXPECT_EQ(f.createPlugin(&f, &host, "com.tellvane.other"), nullptr);
  EXPECT_EQ(f.createPlugin(&f, &host, nullptr), nullptr);
  EXPECT_EQ(f.createPlugin(&f, nullptr, "com.tellvane.qorv"), nullptr);
  host.clapVersion = {0, 9, 0};  // a development release: another interface
  EXPECT_EQ(f.createPlugin(&f, &host, "com.tellvane.qorv"), nullptr);
}

#if !defined(_WIN32)  // qorv.clap on Windows: checked with objdump (tests/windows)
TEST(ClapEntry, ExportsOnlyTheEntry) {
  // The whole list is compared: an extra exported symbol fails the test just as a missing
  // clap_entry does.
  const auto names = testhost::exportedNames(clapPath());
  EXPECT_EQ(names, std::vector<std::string>{"clap_entry"});
}
#endif

TEST(ClapInstance, AsksForHostExtensionsOnlyFromInit) {
  Module module;
  const qorv::clap::PluginFactory& f = module.factory();
  // A host whose get_extension fails the test if called during create.
  struct Probe {
    bool created = false;
    int lookupsBeforeCreate = 0;
  } probe;
  // Filled by position, so the order of the values must follow the record's fields. The lambdas
  // become plain function pointers and cannot capture; they reach the probe through hostData
  // instead.
  qorv::clap::Host host{qorv::clap::kVersion,
                        &probe,
                        "probe",
                        "",
                        "",
                        "1",
                        [](const qorv::clap::Host* h, const char*) -> const void* {
                          auto* p = static_cast<Probe*>(h->hostData);
                          // Only lookups made before createPlugin has returned are counted; later
                          // ones get the same null answer but are allowed.
                          if (!p->created) ++p->lookupsBeforeCreate;
                          return nullptr;
                        },
                        [](const qorv::clap::Host*) {},
                        [](const qorv::clap::Host*) {},
                        [](const qorv::clap::Host*) {}};
  const qorv::clap::Plugin* p = f.createPlugin(&f, &host, "com.tellvane.qorv");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(probe.lookupsBeforeCreate, 0);
  probe.created = true;
  EXPECT_STREQ(p->desc->id, "com.tellvane.qorv");
  ASSERT_TRUE(p->init(p));  // with no host extension at all
  // This instance came straight from the factory with no Host around it, so the test has to
  // destroy it itself.
  p->destroy(p);
}

TEST(ClapInstance, Extensions) {
  Module module;
  Host host(module);
  const qorv::clap::Plugin* p = host.plugin();
  for (const char* id :
       {"clap.audio-ports", "clap.surround/4", "clap.surround.draft/4", "clap.params", "clap.state",
        "clap.latency", "clap.tail", "clap.audio-ports-config", "clap.audio-ports-config-info/1",
        "clap.audio-ports-config-info/draft-0"})
    EXPECT_NE(p->getExtension(p, id), nullptr) << id;
  // The 1.1 draft's surround record differs; note ports would make Qorv a MIDI effect.
  for (const char* id : {"clap.surround.draft/1", "clap.note-ports", "clap.render", "clap.nothing"})
    EXPECT_EQ(p->getExtension(p, id), nullptr) << id;
  EXPECT_EQ(p->getExtension(p, nullptr), nullptr);
  // Compares addresses, not contents: both ids must lead to the same record.
  EXPECT_EQ(p->getExtension(p, "clap.surround.draft/4"), p->getExtension(p, "clap.surround/4"));
  // CLAP lets a host ask for the latency only once activation has begun, so this comes before the
  // two queries.
  ASSERT_TRUE(host.activate());
  EXPECT_EQ(host.extension<qorv::clap::PluginLatency>("clap.latency")->get(p), 0u);
  EXPECT_EQ(host.extension<qorv::clap::PluginTail>("clap.tail")->get(p), 0u);
}

TEST(ClapPorts, OneSixChannelSurroundPairIn51) {
  Module module;
  Host host(module);
  const qorv::clap::Plugin* p = host.plugin();
  const auto& ports = *host.extension<qorv::clap::PluginAudioPorts>(qorv::clap::kExtAudioPorts);
  for (bool isInput : {true, false}) {
    ASSERT_EQ(ports.count(p, isInput), 1u);
    qorv::clap::AudioPortInfo info;
    // Fills the record with a non-zero pattern, so that a field get() forgets to write cannot pass
    // as 0. An unwritten portId would read 0x5A5A5A5A.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_TRUE(ports.get(p, 0, isInput, &info));
    EXPECT_EQ(info.portId, 0u);
    EXPECT_EQ(info.flags, qorv::clap::kAudioPortIsMain);
    EXPECT_EQ(info.channelCount, 6u);
    EXPECT_STREQ(info.portType, "surround");
    // Names the port of the opposite direction that may share buffers with this one; both ports
    // have id 0.
    EXPECT_EQ(info.inPlacePair, 0u);
    // The name is a fixed array, so its terminator must lie within it; left unwritten, it would
    // hold 0x5A throughout and fail.
    EXPECT_NE(std::memchr(info.name, 0, sizeof info.name), nullptr);
    EXPECT_FALSE(ports.get(p, 1, isInput, &info));
  }
  const auto& surround = *host.extension<qorv::clap::PluginSurround>(qorv::clap::kExtSurround);
  std::uint8_t map[8] = {};
  ASSERT_EQ(surround.getChannelMap(p, true, 0, map, 8), 6u);
  // L R C LFE and the rear pair: the VST plug-in's channel order.
  EXPECT_EQ(std::vector<int>(map, map + 6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // Room for 3 of the 6 entries: the result is the number that fit, not the number the port has.
  EXPECT_EQ(surround.getChannelMap(p, false, 0, map, 3), 3u);
  EXPECT_EQ(surround.getChannelMap(p, false, 1, map, 8), 0u);
  // Bit n of a mask stands for channel id n. 0x3F is bits 0 to 5, the map above; 0x60F is bits 0
  // to 3 with 9 and 10, the side pair in place of the rear one; 0xFF has eight channels.
  EXPECT_TRUE(surround.isChannelMaskSupported(p, 0x3F));
  EXPECT_TRUE(surround.isChannelMaskSupported(p, 0x60F));
  EXPECT_FALSE(surround.isChannelMaskSupported(p, 0xFF));
  EXPECT_FALSE(surround.isChannelMaskSupported(p, 0));
}

TEST(ClapPorts, SmallerLayoutsThroughTheConfigList) {
  Module module;
  Host host(module);
  const qorv::clap::Plugin* p = host.plugin();
  const auto& configs =
      *host.extension<qorv::clap::PluginAudioPortsConfig>(qorv::clap::kExtAudioPortsConfig);
  const auto& info =
      *host.extension<qorv::clap::PluginAudioPortsConfigInfo>(qorv::clap::kExtAudioPortsConfigInfo);
  const auto& ports = *host.extension<qorv::clap::PluginAudioPorts>(qorv::clap::kExtAudioPorts);
  const auto& surround = *host.extension<qorv::clap::PluginSurround>(qorv::clap::kExtSurround);
  struct Expected {
    std::uint32_t channels;
    const char* type;
    std::vector<int> map;
  };
  // Rows follow the order of the config list. Mono is the centre, id 2, not the left; four
  // channels are the front and rear pairs without centre and LFE; five leave out only the LFE, id
  // 3.
  const Expected expected[] = {{1, "mono", {2}},
                               {2, "stereo", {0, 1}},
                               {3, "surround", {0, 1, 2}},
                               {4, "surround", {0, 1, 4, 5}},
                               {5, "surround", {0, 1, 2, 4, 5}},
                               {6, "surround", {0, 1, 2, 3, 4, 5}}};
  ASSERT_EQ(configs.count(p), 6u);
  // Before any select the full six-channel layout is current.
  EXPECT_EQ(info.currentConfig(p), 6u);
  for (std::uint32_t i = 0; i < 6; ++i) {
    const Expected& e = expected[i];
    qorv::clap::AudioPortsConfig c;
    ASSERT_TRUE(configs.get(p, i, &c));
    EXPECT_EQ(c.inputPortCount, 1u);
    EXPECT_EQ(c.outputPortCount, 1u);
    EXPECT_TRUE(c.hasMainInput && c.hasMainOutput);
    EXPECT_EQ(c.mainInputChannelCount, e.channels);
    EXPECT_EQ(c.mainOutputChannelCount, e.channels);
    EXPECT_STREQ(c.mainInputPortType, e.type);
    EXPECT_STREQ(c.mainOutputPortType, e.type);
    qorv::clap::AudioPortInfo port;
    // Asked before the select below, so it must describe the named configuration and not the
    // current one: on the first pass six channels are current, yet the answer is 1.
    ASSERT_TRUE(info.get(p, c.configId, 0, false, &port));
    EXPECT_EQ(port.channelCount, e.channels);

    // Takes the configuration's id, whereas get() takes its index. From here on the ports and the
    // channel map must report the new layout.
    ASSERT_TRUE(configs.select(p, c.configId));
    EXPECT_EQ(info.currentConfig(p), c.configId);
    ASSERT_TRUE(ports.get(p, 0, true, &port));
    EXPECT_EQ(port.channelCount, e.channels);
    EXPECT_STREQ(port.portType, e.type);
    std::uint8_t map[8] = {};
    ASSERT_EQ(surround.getChannelMap(p, true, 0, map, 8), e.channels);
    EXPECT_EQ(std::vector<int>(map, map + e.channels), e.map);
  }
  qorv::clap::AudioPortsConfig c;
  EXPECT_FALSE(configs.get(p, 6, &c));
  EXPECT_FALSE(configs.select(p, 7));
  // 0 is a valid index for get() but not an id, so mixing up the two is caught here.
  EXPECT_FALSE(configs.select(p, 0));
  // The layout is fixed while active.
  ASSERT_TRUE(configs.select(p, 2));
  ASSERT_TRUE(host.activate());
  // The loop selected every listed configuration while inactive, so being active is the only
  // reason left to refuse, and the stereo layout must remain.
  EXPECT_FALSE(configs.select(p, 6));
  EXPECT_EQ(info.currentConfig(p), 2u);
}
