// Faults the fuzzers found, kept as ordinary cases so that they stay fixed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestHost.h"

using namespace vst;
using testhost::Host;

namespace {

struct Published {
  VstSpeakerArrangement* input = nullptr;
  VstSpeakerArrangement* output = nullptr;
};

Published published(Host& host) {
  Published p;
  EXPECT_EQ(
      host.dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr>(&p.input), &p.output), 1);
  return p;
}

// A record's bytes, as far as its channel count reaches.
std::vector<unsigned char> bytesOf(const VstSpeakerArrangement* record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(record);
  return {bytes, bytes + arrangementBytes(record->numChannels)};
}

std::vector<unsigned char> proposal(int32 type, int32 channels) {
  std::vector<unsigned char> bytes(arrangementBytes(channels));
  auto* record = reinterpret_cast<VstSpeakerArrangement*>(bytes.data());
  record->type = type;
  record->numChannels = channels;
  for (int32 i = 0; i < channels; ++i) {
    record->speakers[i].type = kSpeakerL + i;
    std::strcpy(record->speakers[i].name, "proposed");
  }
  return bytes;
}

}  // namespace

// router_fuzz: a host proposed the effect's own published records back to it
// (valid addresses until the negotiation replaces them). The negotiation
// released the old input record and then read it as the output proposal.
TEST(FuzzRegression, ProposingThePublishedRecordsBack) {
  enum Side { OwnInput, OwnOutput, Stereo, Eight };
  struct Case {
    const char* name;
    Side in, out;
    intptr answer;
    int32 inChannels, outChannels;
  };
  const Case cases[] = {
      {"own input on both sides", OwnInput, OwnInput, 1, 2, 2},
      {"own input as the output", Stereo, OwnInput, 1, 2, 2},
      {"fallback, then own input as the output", Eight, OwnInput, 0, 6, 6},
      {"both sides swapped", OwnOutput, OwnInput, 1, 2, 2},
      {"both sides as published", OwnInput, OwnOutput, 1, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    // Start from a stereo pair, so that a stale record would show.
    std::vector<unsigned char> stereo = proposal(kSpeakerArrStereo, 2);
    std::vector<unsigned char> eight = proposal(kSpeakerArr71Cine, 8);
    auto* stereoRecord = reinterpret_cast<VstSpeakerArrangement*>(stereo.data());
    ASSERT_EQ(host.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr>(stereoRecord),
                            stereoRecord),
              1);
    const Published before = published(host);
    auto side = [&](Side s) {
      switch (s) {
        case OwnInput:
          return before.input;
        case OwnOutput:
          return before.output;
        case Stereo:
          return stereoRecord;
        case Eight:
          break;
      }
      return reinterpret_cast<VstSpeakerArrangement*>(eight.data());
    };
    const std::vector<unsigned char> wantedOut = bytesOf(side(c.out));
    EXPECT_EQ(host.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr>(side(c.in)),
                            side(c.out)),
              c.answer);
    const Published after = published(host);
    ASSERT_EQ(after.input->numChannels, c.inChannels);
    ASSERT_EQ(after.output->numChannels, c.outChannels);
    if (c.answer == 1) {
      EXPECT_EQ(bytesOf(after.output), wantedOut);
    }
  }
}
