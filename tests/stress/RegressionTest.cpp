// Faults the fuzzers found, kept as ordinary cases so that they stay fixed.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TestHost.h"

using namespace qorv::vst2;
using testhost::Host;

namespace {

// The records the effect publishes, checking that it answers 1.
testhost::Published published(Host& host) {
  testhost::Published p;
  EXPECT_EQ(host.arrangements(p), 1);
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
    const testhost::Published before = published(host);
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
    const testhost::Published after = published(host);
    ASSERT_EQ(after.input->numChannels, c.inChannels);
    ASSERT_EQ(after.output->numChannels, c.outChannels);
    if (c.answer == 1) {
      EXPECT_EQ(bytesOf(after.output), wantedOut);
    }
  }
}

namespace {

// One block through all six channels of a host, in place or not.
std::vector<float> processed(Host& host, std::vector<float> block, bool inPlace) {
  std::vector<std::vector<float>> in(6, block), out(6, std::vector<float>(block.size()));
  float* ins[6];
  float* outs[6];
  for (int ch = 0; ch < 6; ++ch) {
    ins[ch] = in[ch].data();
    outs[ch] = inPlace ? in[ch].data() : out[ch].data();
  }
  host.process(ins, outs, static_cast<int32>(block.size()));
  return inPlace ? in[0] : out[0];
}

}  // namespace

// engine_fuzz: a negative head whose first sample is so small that it clips
// to +0.0. In place, the head took the run's sign from its own output and
// skipped the fold-back: the head came out far beyond full scale, and
// differently from separate buffers.
TEST(FuzzRegression, InPlaceHeadWhoseFirstSampleClipsToZero) {
  const std::vector<float> loud = {0.01f, -0.01f, 0.01f};  // leaves the segment gain at 24 dB
  const std::vector<float> head = {-1.0e-30f, -0.3f, -0.5f, -0.2f, 0.1f, 0.1f};
  Host separate;
  Host inPlace;
  for (Host* host : {&separate, &inPlace}) host->setParameter(2, 1.0f);
  processed(separate, loud, false);
  processed(inPlace, loud, true);
  const std::vector<float> a = processed(separate, head, false);
  const std::vector<float> b = processed(inPlace, head, true);
  for (std::size_t i = 0; i < head.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(std::fabs(a[i]), 1.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(b[i]), std::bit_cast<std::uint32_t>(a[i]));
  }
}
// engine_fuzz: a Gain far above 1.0 (a stored value is not clamped) makes
// gainDb so large that its linear gain overflows to infinity. Silence then
// came out as NaN (0 times infinity), and the infinite segment gain carried
// into the next block's head, which turned NaN as well.
TEST(FuzzRegression, AGainBeyondAnyFloatKeepsSilenceSilent) {
  Host host;
  host.setParameter(2, 40.0f);
  const std::vector<float> silence = processed(host, {0.0f, 0.0f, 0.1f, -0.2f, 0.0f, 0.0f}, false);
  for (float v : silence) EXPECT_TRUE(std::isfinite(v)) << v;
  EXPECT_EQ(silence[5], 0.0f);
  host.setParameter(2, 0.5f);
  const std::vector<float> next = processed(host, {0.3f, 0.2f, -0.1f, 0.0f}, false);
  for (float v : next) {
    EXPECT_TRUE(std::isfinite(v)) << v;
    EXPECT_LE(std::fabs(v), 1.0f);
  }
}
