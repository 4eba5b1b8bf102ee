// Qorv Lookahead's module as a host finds it: the entry, the record, the
// identity answers, the delay it reports by sample rate, and one stream
// through it (Linux, and qorv-lookahead.dll under wine).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LookaheadSupport.h"
#include "TestHost.h"

using namespace qorv::vst2;
using testhost::Host;

namespace {

constexpr int32 kUniqueId = ('Q' << 24) | ('o' << 16) | ('r' << 8) | 'L';

TEST(LookaheadEntry, BothEntryNamesCreateTheEffect) {
  for (const char* name : {"VSTPluginMain", "main"}) {
    SCOPED_TRACE(name);
    Host host(2400, name);
    ASSERT_NE(host.effect(), nullptr);
    EXPECT_EQ(host.effect()->uniqueID, kUniqueId);
  }
  EXPECT_EQ(Host(0).effect(), nullptr);
}

TEST(LookaheadEntry, RecordAsTheHostFindsIt) {
  Host host;
  const AEffect& e = *host.effect();
  EXPECT_EQ(e.magic, kEffectMagic);
  EXPECT_EQ(e.uniqueID, kUniqueId);
  EXPECT_EQ(e.numParams, 2);
  EXPECT_EQ(e.numPrograms, 16);
  EXPECT_EQ(e.numInputs, 6);
  EXPECT_EQ(e.numOutputs, 6);
  // Its state as chunks, and its own editor.
  EXPECT_EQ(e.flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks);
  EXPECT_EQ(e.initialDelay, static_cast<int32>(lookahead::latencyAt(44100.0)));
  EXPECT_EQ(e.version, 1);
  EXPECT_EQ(host.dispatch(effGetProgram), 0);
}

TEST(LookaheadEntry, Identity) {
  struct Case {
    int32 opcode;
    const char* text;
  };
  const Case texts[] = {
      {effGetEffectName, "Qorv Lookahead"},
      {effGetVendorString, "Tellvane"},
      {effGetProductString, "Qorv Lookahead Volume Maximizer"},
  };
  Host host;
  for (const Case& c : texts) {
    SCOPED_TRACE(c.opcode);
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(host.dispatch(c.opcode, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, c.text);
  }
  EXPECT_EQ(host.dispatch(effGetVendorVersion), 2004);
  EXPECT_EQ(host.dispatch(effGetPlugCategory), kPlugSurroundFx);
  EXPECT_EQ(host.dispatch(effGetVstVersion), 2400);
  // Its editor's rectangle: 330 × 215 at the system's scale (1 … 3), from
  // the top-left corner.
  ERect* rect = nullptr;
  ASSERT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_GE(rect->right, 330);
  EXPECT_LE(rect->right, 990);
  EXPECT_NEAR(rect->bottom * 330.0 / 215.0, rect->right, 1.0);
  char capability[] = "receiveVstMidiEvent";
  EXPECT_EQ(host.dispatch(effCanDo, 0, 0, capability), 0);
}

// initialDelay is the core's latency for the rate (the lookahead, 4096
// frames up to 48 kHz, 8192 up to 96 kHz and 16384 above, and the
// ceiling's delay), whichever way the host announces the rate.
TEST(LookaheadEntry, InitialDelayFollowsTheRate) {
  struct Case {
    float rate;
    std::uint32_t lookahead;
  };
  const Case cases[] = {{44100.0f, 4096}, {48000.0f, 4096}, {96000.0f, 8192}, {192000.0f, 16384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto expected = static_cast<int32>(lookahead::latencyAt(c.rate));
    EXPECT_GE(expected, static_cast<int32>(c.lookahead));
    {
      Host host;
      lookahead::start(host, c.rate, 512);
      EXPECT_EQ(host.effect()->initialDelay, expected);
    }
    {
      Host host;
      host.dispatch(effOpen);
      host.dispatch(effSetBlockSizeAndSampleRate, 0, 256, nullptr, c.rate);
      EXPECT_EQ(host.effect()->initialDelay, expected);
    }
  }
}

// A host that already knows the effect is told when the delay changes with
// the rate, once per change; before effOpen it reads the record anyway.
TEST(LookaheadEntry, TheHostIsToldWhenTheDelayChanges) {
  const std::uint32_t at48 = lookahead::latencyAt(48000.0);
  const std::uint32_t at96 = lookahead::latencyAt(96000.0);
  ASSERT_NE(at48, at96);
  Host host;
  host.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
  EXPECT_EQ(host.effect()->initialDelay, static_cast<int32>(at96));
  EXPECT_EQ(host.callCount(audioMasterIOChanged), 0u);

  host.dispatch(effOpen);
  host.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  EXPECT_EQ(host.effect()->initialDelay, static_cast<int32>(at48));
  EXPECT_EQ(host.callCount(audioMasterIOChanged), 1u);
  // Same delay, nothing to tell: the same rate again, or one with the same
  // latency, or a block size.
  host.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  host.dispatch(effSetBlockSize, 0, 128);
  host.dispatch(effMainsChanged, 0, 1);
  host.dispatch(effMainsChanged, 0, 0);
  EXPECT_EQ(host.callCount(audioMasterIOChanged), 1u);

  host.dispatch(effSetSampleRate, 0, 0, nullptr, 192000.0f);
  EXPECT_EQ(host.effect()->initialDelay, static_cast<int32>(lookahead::latencyAt(192000.0)));
  EXPECT_EQ(host.callCount(audioMasterIOChanged), 2u);
  // Rates that are not rates change nothing.
  for (float rate : {0.0f, -48000.0f, std::nanf("")}) {
    host.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    EXPECT_EQ(host.effect()->initialDelay, static_cast<int32>(lookahead::latencyAt(192000.0)));
  }
  EXPECT_EQ(host.callCount(audioMasterIOChanged), 2u);
}

// A rate announced while the effect runs cannot take the engine away from
// a running block: it takes effect, and is reported, at the next resume.
TEST(LookaheadEntry, ARateAnnouncedWhileRunningCountsAtResume) {
  Host host;
  lookahead::start(host, 48000.0f, 512);
  host.clearCalls();
  host.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
  EXPECT_EQ(host.effect()->initialDelay, static_cast<int32>(lookahead::latencyAt(48000.0)));
  EXPECT_EQ(host.callCount(audioMasterIOChanged), 0u);
  host.dispatch(effMainsChanged, 0, 0);
  host.dispatch(effMainsChanged, 0, 1);
  EXPECT_EQ(host.effect()->initialDelay, static_cast<int32>(lookahead::latencyAt(96000.0)));
  EXPECT_EQ(host.callCount(audioMasterIOChanged), 1u);
}

// The first `latency` frames are silence; the rest is the core's result for
// the whole stream.
TEST(LookaheadEntry, OneStreamIsTheCoresDelayed) {
  const std::size_t delay = lookahead::latencyAt(48000.0);
  const lookahead::Channels in = lookahead::material(delay + 3000);
  const std::vector<int32> blocks = lookahead::blocksOf(in[0].size(), {512});
  const std::vector<lookahead::Point> points = {{0, lookahead::kGain, lookahead::gainOf(12)}};
  Host host;
  lookahead::start(host, 48000.0f, 512);
  const lookahead::Channels out = lookahead::runHost(host, in, blocks, points);
  EXPECT_TRUE(lookahead::silentFor(out, delay));
  EXPECT_TRUE(lookahead::sameBits(out, lookahead::runCore(48000.0, in, points, blocks)));
}

#if !defined(_WIN32)  // a DLL's exports: objdump (tests/windows)
TEST(LookaheadEntry, ExportsOnlyTheEntryNames) {
  EXPECT_EQ(testhost::exportedNames(testhost::pluginPath()),
            (std::vector<std::string>{"VSTPluginMain", "main"}));
}
#endif

}  // namespace
