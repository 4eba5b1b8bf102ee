// Identity, capabilities and the default answers of the request router.
#include <gtest/gtest.h>

#include <cstring>

#include "TestHost.h"

using namespace qorv::vst2;
using testhost::Host;

TEST(Identity, TextRequests) {
  struct Case {
    int32 opcode;
    std::size_t size;
    const char* text;
  };
  const Case cases[] = {
      {effGetEffectName, kVstMaxEffectNameLen, "Qorv"},
      {effGetVendorString, kVstMaxVendorStrLen, "Tellvane"},
      {effGetProductString, kVstMaxProductStrLen, "Qorv Volume Maximizer"},
  };
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    char buffer[80];
    // The fill shows every byte the effect writes: "Qorv" takes four letters and a terminator, so
    // bytes 5 to 79 must still hold 'x' afterwards.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(host.dispatch(c.opcode, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, c.text);
    // Nothing beyond the terminator, nothing beyond the interface's limit.
    for (std::size_t i = std::strlen(c.text) + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'x');
    // Strictly less, because the terminator has to fit within the interface's size as well.
    EXPECT_LT(std::strlen(c.text), c.size);
  }
}

TEST(Identity, NullBuffersAreLeftAlone) {
  Host host;
  // These two requests answer 1 even without a buffer, unlike the ones in the loop below.
  EXPECT_EQ(host.dispatch(effGetVendorString, 0, 0, nullptr), 1);
  EXPECT_EQ(host.dispatch(effGetProductString, 0, 0, nullptr), 1);
  // Where the interface promises a buffer, a host that passes none gets 0
  // instead of a crash.
  for (int32 opcode : {effGetEffectName, effGetProgramName, effSetProgramName, effGetParamName,
                       effGetParamLabel, effGetParamDisplay, effGetProgramNameIndexed, effCanDo,
                       effGetChunk, effEditGetRect, effGetSpeakerArrangement}) {
    SCOPED_TRACE(opcode);
    // Index 2 is both the Gain parameter and a valid program number, so a 0 here comes from the
    // null pointer and not from an index out of range.
    EXPECT_EQ(host.dispatch(opcode, 2, 0, nullptr), 0);
  }
}

TEST(Identity, NumericAnswers) {
  struct Case {
    int32 opcode;
    int32 index;
    intptr answer;
  };
  // The answer to effCanBeAutomated doesn't depend on the index: -5 names no parameter and still
  // gets 1. The numbers at the end stand for requests the router doesn't know, which must fall
  // through to 0.
  const Case cases[] = {
      {effGetVendorVersion, 0, 2004},
      {effGetPlugCategory, 0, kPlugSurroundFx},
      {effGetVstVersion, 0, 2400},
      {effGetTailSize, 0, 0},
      {effIdentify, 0, 0x4E764566},
      {effCanBeAutomated, 0, 1},
      {effCanBeAutomated, 2, 1},
      {effCanBeAutomated, -5, 1},
      {effBeginSetProgram, 0, 0},
      {effEndSetProgram, 0, 0},
      {effBeginLoadBank, 0, 0},
      {effBeginLoadProgram, 0, 0},
      {effGetParameterProperties, 2, 0},
      {effGetInputProperties, 0, 0},
      {effGetOutputProperties, 0, 0},
      {effSetBypass, 0, 0},
      {effSetProcessPrecision, 1, 0},
      {effStartProcess, 0, 0},
      {effStopProcess, 0, 0},
      {effGetNumMidiInputChannels, 0, 0},
      {effGetNumMidiOutputChannels, 0, 0},
      {effProcessEvents, 0, 0},
      {effVendorSpecific, 0, 0},
      {effOpen, 0, 0},
      {effIdle, 0, 0},
      // Unknown requests.
      {9, 0, 0},
      {80, 0, 0},
      {1000, 0, 0},
      {-1, 0, 0},
  };
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    EXPECT_EQ(host.dispatch(c.opcode, c.index), c.answer);
  }
}

TEST(Identity, NoCapabilityIsClaimed) {
  Host host;
  for (const char* capability : {"receiveVstMidiEvent", "sendVstEvents", "plugAsChannelInsert",
                                 "bypass", "", "anything else"}) {
    SCOPED_TRACE(capability);
    // The request takes a writable pointer, so each literal is first copied into a string the test
    // owns.
    std::string text = capability;
    EXPECT_EQ(host.dispatch(effCanDo, 0, 0, text.data()), 0);
  }
}

TEST(Identity, ChunksAreNotOffered) {
  Host host;
  // Not a usable address. The answer is the chunk's size, and at 0 the test never reads through
  // the pointer.
  void* data = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(host.dispatch(effGetChunk, 0, 0, &data), 0);
  EXPECT_EQ(host.dispatch(effGetChunk, 1, 0, &data), 0);
  char bytes[16] = {};
  EXPECT_EQ(host.dispatch(effSetChunk, 0, sizeof bytes, bytes), 0);
  EXPECT_EQ(host.dispatch(effString2Parameter, 2, 0, const_cast<char*>("12")), 0);
  // Neither the refused chunk nor the refused text "12" may have reached Gain.
  EXPECT_EQ(host.getParameter(2), 0.0f);
}

TEST(Identity, SwitchingOffAndOnChangesNothingAndCallsNoOne) {
  Host host;
  // This Gain goes to the program current at the start. Choosing program 3 afterwards makes the
  // two Gains differ, so the 0.0 expected further down shows that switching off and on didn't
  // bring back the earlier program.
  host.setParameter(2, 0.5f);
  host.dispatch(effSetProgram, 0, 3);
  // Drops any calls the setup made, so the empty list below speaks for effMainsChanged alone.
  host.clearCalls();
  // Covers off while already off, on, off again, and a value other than 0 and 1.
  for (intptr value : {intptr{0}, intptr{1}, intptr{0}, intptr{7}})
    host.dispatch(effMainsChanged, 0, value);
  EXPECT_TRUE(host.calls().empty());
  EXPECT_EQ(host.dispatch(effGetProgram), 3);
  EXPECT_EQ(host.getParameter(2), 0.0f);  // program 3's own Gain
  host.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
  host.dispatch(effSetBlockSize, 0, 64);
  host.dispatch(effSetBlockSizeAndSampleRate, 0, 128, nullptr, 48000.0f);
  EXPECT_TRUE(host.calls().empty());
}
