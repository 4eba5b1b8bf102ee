// The host's side of the conversation, against stand-in plug-ins that record it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <string>

#ifdef QORV_LOOKAHEAD_PLUGIN
#include "Description.h"
#endif
#include "Host.h"
#include "Layout.h"
#include "Support.h"

namespace qorv::render {
namespace {

std::string fakeLog(const char* path) {
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so this reads the
  // log of the very copy the host is using. The handle still counts as a reference, hence the
  // dlclose below.
  void* h = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return "<not loaded>";
  auto get = reinterpret_cast<const char* (*)()>(::dlsym(h, "fakeLog"));
  auto clear = reinterpret_cast<void (*)()>(::dlsym(h, "fakeClearLog"));
  // Copied into a string before the clear, since the pointer leads into the plug-in's own log.
  std::string log = get();
  clear();
  ::dlclose(h);
  return log;
}

// EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns a
// value. On failure the pointer comes back null, so callers must assert it themselves.
std::unique_ptr<PluginLibrary> loadGood() {
  std::string error;
  auto library = PluginLibrary::load(FAKE_GOOD, error);
  EXPECT_TRUE(library) << error;
  // Read only to empty it: the tests that follow compare or search the log and must see their own
  // calls alone.
  fakeLog(FAKE_GOOD);
  return library;
}

TEST(Host, CallsThePluginInAWorkstationsOrder) {
  auto library = loadGood();
  ASSERT_TRUE(library);
  {
    std::string error;
    // The inner scope destroys the instance but keeps the library, so "mains 0" and "close" are in
    // the log by the time it is read, and the library is still loaded for fakeLog to find.
    auto instance = Instance::create(*library, error);
    ASSERT_TRUE(instance) << error;
    ASSERT_TRUE(instance->start(48000.0, 256, 6, 12, error)) << error;
    instance->process(256);
    // A block shorter than the 256 announced, as at the end of a file. The log then counts 2
    // blocks and 256 + 100 = 356 frames.
    instance->process(100);
  }
  // Compared whole, so an extra, missing or reordered call fails. The gain of 12 arrives as 12 /
  // 24 = 0.5 on parameter 2, after switching on and before the first block.
  EXPECT_EQ(fakeLog(FAKE_GOOD),
            "entry version 2400\n"
            "open\n"
            "rate 48000\n"
            "block 256\n"
            "arrangement in type=15 n=6 L:1 R:2 C:3 LFE:4 Ls:5 Rs:6"
            " out type=15 n=6 L:1 R:2 C:3 LFE:4 Ls:5 Rs:6\n"
            "mains 1\n"
            "parameter 2 0.5\n"
            "mains 0\n"
            "processed blocks=2 frames=356\n"
            "close\n");
}

TEST(Host, FindsGainAndCeilingByNameAndReadsTheLatencyOnceOn) {
  std::string error;
  auto library = PluginLibrary::load(FAKE_LOOKAHEAD, error);
  ASSERT_TRUE(library) << error;
  fakeLog(FAKE_LOOKAHEAD);
  {
    auto instance = Instance::create(*library, error);
    ASSERT_TRUE(instance) << error;
    EXPECT_EQ(instance->parameterIndex("Gain"), 0);
    EXPECT_EQ(instance->parameterIndex("Ceiling"), 1);
    // Only the whole name matches; a leading part of "Ceiling" counts as not found, which is -1.
    EXPECT_EQ(instance->parameterIndex("Cei"), -1);
    // The stand-in announces its latency when switched on, as plug-ins do.
    EXPECT_EQ(instance->latency(), 0);
    ASSERT_TRUE(instance->start(96000.0, 64, 2, 12, error)) << error;
    // 960 + 37 = 997 frames. The host has to pick up the value announced during start, not keep
    // the 0 it had before.
    EXPECT_EQ(instance->latency(), 96000 / 100 + 37);
    ASSERT_TRUE(instance->setCeiling(57, error)) << error;
    instance->process(64);
  }
  // Setting 57 (-0.3 dBTP) of the plug-in's 62 steps.
  char ceiling[64];
  // Divided as float, the type a VST 2 parameter has, and printed with nine significant digits,
  // enough to tell any two floats apart. The 62 settings run from 0 to 61, hence the divisor: 57 /
  // 61 is about 0.934.
  std::snprintf(ceiling, sizeof ceiling, "parameter 1 %.9g\n", static_cast<double>(57.0f / 61.0f));
  const std::string log = fakeLog(FAKE_LOOKAHEAD);
  // One unbroken run of lines: the ceiling follows the gain set by start, and no other logged call
  // comes between them and switching off.
  EXPECT_TRUE(test::contains(log, std::string("mains 1\nparameter 0 0.5\n") + ceiling +
                                      "mains 0\nprocessed blocks=1 frames=64\n"))
      << log;

  auto good = loadGood();
  ASSERT_TRUE(good);
  auto qorvLike = Instance::create(*good, error);
  ASSERT_TRUE(qorvLike) << error;
  EXPECT_EQ(qorvLike->parameterIndex("Gain"), 2);
  ASSERT_TRUE(qorvLike->start(48000.0, 64, 2, 12, error)) << error;
  EXPECT_EQ(qorvLike->latency(), 0);
  // 50 is a setting the other plug-in could take, so the refusal comes from the missing parameter
  // and not from the number.
  EXPECT_FALSE(qorvLike->setCeiling(50, error));
  EXPECT_TRUE(test::contains(error, "no Ceiling parameter")) << error;
}

#ifdef QORV_LOOKAHEAD_PLUGIN
// The built Qorv Lookahead: Gain and Ceiling found by name, the Ceiling
// setting shown as the plug-in shows it, the latency the core's at each rate.
TEST(Host, TheRealLookaheadTakesItsParametersAndTellsItsLatency) {
  std::string error;
  auto library = PluginLibrary::load(QORV_LOOKAHEAD_PLUGIN, error);
  ASSERT_TRUE(library) << error;
  struct Case {
    double rate;
    int setting;
    const char* display;
  };
  // Settings count tenths of a dB up from -6.0: 57 gives -6.0 + 5.7 = -0.3 and 60 gives 0.0. The
  // step after that, 61, is Off.
  const Case cases[] = {
      {44100.0, 0, "-6.0"}, {48000.0, 57, "-0.3"}, {96000.0, 60, "0.0"}, {192000.0, 61, "Off"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto instance = Instance::create(*library, error);
    ASSERT_TRUE(instance) << error;
    ASSERT_TRUE(instance->start(c.rate, 512, 6, 7, error)) << error;
    ASSERT_TRUE(instance->setCeiling(c.setting, error)) << error;
    const int ceiling = instance->parameterIndex("Ceiling");
    ASSERT_GE(ceiling, 0);
    // Zeroed, so that a plug-in that writes nothing leaves an empty string and the comparison
    // fails cleanly.
    char display[64] = {}, gain[64] = {};
    instance->dispatch(qorv::vst2::effGetParamDisplay, ceiling, 0, display);
    instance->dispatch(qorv::vst2::effGetParamDisplay, instance->parameterIndex("Gain"), 0, gain);
    EXPECT_STREQ(display, c.display);
    EXPECT_STREQ(gain, "7");
    EXPECT_EQ(instance->latency(),
              static_cast<int>(qorv::lookaheadDescription().latencyAt(c.rate)));
  }
}
#endif

TEST(Host, ProposesAnArrangementThatFitsTheFile) {
  struct Case {
    int channels;
    const char* arrangement;
  };
  // With only a channel count to go by, four channels are taken as two front and two surround,
  // without centre or LFE.
  const Case cases[] = {
      {1, "type=0 n=1 M:0"},
      {2, "type=1 n=2 L:1 R:2"},
      {3, "type=6 n=3 L:1 R:2 C:3"},
      {4, "type=11 n=4 L:1 R:2 Ls:5 Rs:6"},
      {5, "type=14 n=5 L:1 R:2 C:3 Ls:5 Rs:6"},
      {6, "type=15 n=6 L:1 R:2 C:3 LFE:4 Ls:5 Rs:6"},
  };
  auto library = loadGood();
  ASSERT_TRUE(library);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    {
      std::string error;
      auto instance = Instance::create(*library, error);
      ASSERT_TRUE(instance) << error;
      ASSERT_TRUE(instance->start(44100.0, 64, c.channels, 0, error)) << error;
    }
    const std::string expected =
        std::string("arrangement in ") + c.arrangement + " out " + c.arrangement + "\n";
    // Reading the log here also clears it, so one case's arrangement line cannot satisfy the next
    // case.
    EXPECT_TRUE(test::contains(fakeLog(FAKE_GOOD), expected)) << expected;
  }
  // Counts outside 1 to 6 have no layout; an empty speaker list is how that is told.
  EXPECT_TRUE(layoutFor(0).speakers.empty());
  EXPECT_TRUE(layoutFor(7).speakers.empty());
}

TEST(Host, TheFilesChannelMapDecidesTheArrangement) {
  struct Case {
    std::vector<int> map;
    const char* arrangement;  // empty: no arrangement fits
  };
  // Here the file names its channels, and that outweighs the count: four channels with centre and
  // LFE become type 8, not type 11. Order matters too, as right before left fits nothing.
  const Case cases[] = {
      {{SF_CHANNEL_MAP_MONO}, "type=0 n=1 M:0"},
      {{SF_CHANNEL_MAP_CENTER}, "type=0 n=1 M:0"},
      {{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_CENTER},
       "type=7 n=3 L:1 R:2 S:9"},
      {{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE},
       "type=8 n=4 L:1 R:2 C:3 LFE:4"},
      {{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
        SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
       "type=15 n=6 L:1 R:2 C:3 LFE:4 Ls:5 Rs:6"},
      {{SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LEFT}, ""},
      {{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_TOP_CENTER}, ""},
  };
  auto library = loadGood();
  ASSERT_TRUE(library);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arrangement);
    const Layout layout = layoutForChannelMap(c.map);
    if (*c.arrangement == '\0') {
      EXPECT_TRUE(layout.speakers.empty());
      continue;
    }
    {
      std::string error;
      auto instance = Instance::create(*library, error);
      ASSERT_TRUE(instance) << error;
      ASSERT_TRUE(instance->start(44100.0, 64, layout, 0, error)) << error;
    }
    const std::string expected =
        std::string("arrangement in ") + c.arrangement + " out " + c.arrangement + "\n";
    EXPECT_TRUE(test::contains(fakeLog(FAKE_GOOD), expected)) << expected;
  }
  EXPECT_EQ(arrangementName(qorv::vst2::kSpeakerArr51), "5.1");
  EXPECT_EQ(arrangementName(qorv::vst2::kSpeakerArr71Cine), "7.1 cine");
}

TEST(Host, ClearsWhatThePluginLeavesUnwritten) {
  auto library = loadGood();
  ASSERT_TRUE(library);
  std::string error;
  auto instance = Instance::create(*library, error);
  ASSERT_TRUE(instance) << error;
  // Two channels in a plug-in that has six inputs and six outputs, which leaves four of each
  // without data from the file.
  ASSERT_TRUE(instance->start(48000.0, 32, 2, 0, error)) << error;
  // Leftovers from an earlier block in every buffer the file does not use.
  for (int ch = 0; ch < 6; ++ch) {
    // Channels 0 and 1 get their real input here; in 2 to 5 the same value is a leftover that must
    // not reach the plug-in.
    std::fill_n(instance->input(ch), 32, 0.25f);
    std::fill_n(const_cast<float*>(instance->output(ch)), 32, 0.75f);
  }
  instance->process(32);
  for (int ch = 0; ch < 6; ++ch) {
    SCOPED_TRACE(ch);
    for (int i = 0; i < 32; ++i) {
      // The stand-in doubles nothing at 0 dB but scales each channel apart.
      const float expected = ch < 2 ? 0.25f * (1.0f + 0.125f * static_cast<float>(ch)) : 0.0f;
      // Exact comparison works because the factors are sums of powers of two: 0.25 for channel 0,
      // 0.28125 for channel 1, then 0.
      ASSERT_EQ(instance->output(ch)[i], expected) << i;
    }
  }
  // The "processed" line is logged on switching off, so the instance has to go before the log is
  // read.
  instance.reset();
  EXPECT_TRUE(test::contains(fakeLog(FAKE_GOOD), "processed blocks=1 frames=32\n"));
}

TEST(Host, RefusesWhatIsNotAVst24Plugin) {
  test::TempDir dir;
  const std::string text = dir / "text.so";
  {
    std::FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("not a library\n", f);
    std::fclose(f);
  }
  struct Case {
    std::string path;
    const char* says;
    bool loads;  // the library loads; the instance is what fails
  };
  // Ordered by how far each gets: no file, not a file, not a library, no entry point, then an
  // entry point whose answer is unusable. Only the last two load, so their error comes from
  // Instance::create.
  const Case cases[] = {
      {dir / "missing.so", "No such file", false},
      {dir.path().string(), "not a regular file", false},
      {text, "not a loadable plug-in library", false},
      {FAKE_NO_ENTRY, "no VSTPluginMain or main entry point", false},
      {FAKE_NULL, "null answer", true},
      {FAKE_BAD_MAGIC, "wrong magic 0x12345678", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    auto library = PluginLibrary::load(c.path, error);
    if (c.loads) {
      ASSERT_TRUE(library) << error;
      EXPECT_FALSE(Instance::create(*library, error));
    } else {
      EXPECT_FALSE(library);
    }
    EXPECT_TRUE(test::contains(error, c.says)) << error;
    // The message begins with the path, so that a user with several plug-ins can tell which one
    // failed.
    EXPECT_TRUE(error.starts_with(c.path)) << error;
  }
}

TEST(Host, FallsBackToTheMainEntryPoint) {
  std::string error;
  auto library = PluginLibrary::load(FAKE_MAIN_ONLY, error);
  ASSERT_TRUE(library) << error;
  auto instance = Instance::create(*library, error);
  ASSERT_TRUE(instance) << error;
  EXPECT_EQ(instance->effect()->uniqueID, qorv::vst2::fourCharCode('F', 'a', 'k', 'e'));
}

TEST(Host, InfoShowsWhatTheHostLearns) {
  auto library = loadGood();
  ASSERT_TRUE(library);
  std::string error;
  auto instance = Instance::create(*library, error);
  ASSERT_TRUE(instance) << error;
  const std::string info = describePlugin(*instance, FAKE_GOOD);
  // Looked for one by one, so other lines and their order are free. The instance was never
  // started, hence the gain display of 0.
  for (const char* part :
       {"Effect name:    Fake\n", "Product:        Fake Gain\n", "Vendor:         Tests\n",
        "Vendor version: 7\n", "VST version:    2400\n", "Category:       1 (effect)\n",
        "Unique ID:      'Fake' (0x46616b65)\n", "Inputs:         6\n", "Outputs:        6\n",
        "Flags:          16 (replacing)\n", "Parameters:     3\n",
        "    2  name \"Gain\"  label \"dB\"  display \"0\"  value 0\n", "Programs:       2",
        "    1  \"Fake 1\"\n"}) {
    EXPECT_TRUE(test::contains(info, part)) << part << "\nin:\n" << info;
  }
}

}  // namespace
}  // namespace qorv::render
