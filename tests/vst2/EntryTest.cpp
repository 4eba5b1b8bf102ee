// The library entry and the record a host finds when it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "TestHost.h"

using namespace qorv::vst2;
using testhost::Host;

TEST(Entry, RefusesAHostThatAnswersVersionZero) {
  Host host(0);
  EXPECT_EQ(host.effect(), nullptr);
  // The only call is the version question, made without an effect record.
  ASSERT_EQ(host.calls().size(), 1u);
  EXPECT_EQ(host.calls()[0].opcode, audioMasterVersion);
}

TEST(Entry, AcceptsAnyNonZeroVersion) {
  for (intptr version : {intptr{1}, intptr{2}, intptr{2400}, intptr{-1}}) {
    SCOPED_TRACE(version);
    Host host(version);
    ASSERT_NE(host.effect(), nullptr);
    EXPECT_EQ(host.effect()->magic, kEffectMagic);
  }
}

TEST(Entry, BothEntryNamesCreateAnEffect) {
  for (const char* name : {"VSTPluginMain", "main"}) {
    SCOPED_TRACE(name);
    Host host(2400, name);
    ASSERT_NE(host.effect(), nullptr);
    EXPECT_EQ(host.text(effGetEffectName, 0, kVstMaxEffectNameLen), "Qorv");
  }
}

TEST(Entry, NullCallbackGetsNull) {
  using EntryProc = AEffect* (*)(audioMasterCallback);
  auto proc = reinterpret_cast<EntryProc>(testhost::sharedLibrary().symbol("VSTPluginMain"));
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc(nullptr), nullptr);
}

TEST(Entry, RecordAsTheHostFindsIt) {
  Host host;
  const AEffect& e = *host.effect();
  EXPECT_EQ(e.magic, 0x56737450);
  EXPECT_EQ(e.numInputs, 6);
  EXPECT_EQ(e.numOutputs, 6);
  EXPECT_EQ(e.numPrograms, 16);
  EXPECT_EQ(e.numParams, 3);
  EXPECT_EQ(e.flags & ~effFlagsHasEditor, effFlagsCanReplacing);
  EXPECT_EQ(e.flags & (effFlagsIsSynth | effFlagsProgramChunks | effFlagsCanDoubleReplacing), 0);
  EXPECT_EQ(e.initialDelay, 0);
  EXPECT_EQ(e.version, 1);
  EXPECT_EQ(e.uniqueID, ('Q' << 24) | ('o' << 16) | ('r' << 8) | 'v');
  EXPECT_EQ(e.ioRatio, 1.0f);
  EXPECT_EQ(e.resvd1, 0);
  EXPECT_EQ(e.resvd2, 0);
  EXPECT_NE(e.object, nullptr);
  EXPECT_NE(e.dispatcher, nullptr);
  EXPECT_NE(e.process, nullptr);
  EXPECT_NE(e.processReplacing, nullptr);
  EXPECT_NE(e.processDoubleReplacing, nullptr);
  EXPECT_NE(e.setParameter, nullptr);
  EXPECT_NE(e.getParameter, nullptr);
  for (char byte : e.future) EXPECT_EQ(byte, 0);
  EXPECT_EQ(host.dispatch(effGetProgram), 0);
  EXPECT_EQ(host.getParameter(2), 0.0f);
}

TEST(Entry, CloseAnswersOne) {
  Host host;
  EXPECT_EQ(host.close(), 1);
}

#if !defined(_WIN32)  // qorv.dll: checked with objdump (tests/windows)
// The library exports the entry procedure under its two names and nothing
// else: a stray symbol could clash with the host's or another plug-in's.
TEST(Entry, ExportsOnlyTheEntryNames) {
  const auto names = testhost::exportedNames(testhost::pluginPath());
  EXPECT_EQ(names, (std::vector<std::string>{"VSTPluginMain", "main"}));
}
#endif
