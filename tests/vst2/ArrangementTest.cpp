// Speaker arrangement negotiation as a host drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "TestHost.h"

using namespace qorv::vst2;
using testhost::Host;

namespace {

// A host-side proposal with the eight declared speaker entries.
struct Proposal {
  // The record has room for eight entries, and all eight are filled whatever count is claimed, so
  // counts such as -1, 7 or 0x7fffffff can be proposed without this constructor looping over them.
  VstSpeakerArrangement record;
  // Entry i gets type firstSpeakerType + i, so two proposals with different starting types can be
  // told apart entry by entry even when their arrangement type and count agree.
  Proposal(int32 type, int32 channels, int32 firstSpeakerType = 1) {
    std::memset(&record, 0, sizeof record);
    record.type = type;
    record.numChannels = channels;
    for (int32 i = 0; i < kDeclaredSpeakers; ++i) {
      VstSpeakerProperties& s = record.speakers[i];
      s.azimuth = 0.1f * static_cast<float>(i + 1);
      s.elevation = -0.5f;
      s.radius = 1.0f;
      s.reserved = 2.0f;
      std::snprintf(s.name, sizeof s.name, "spk%d", static_cast<int>(i));
      s.type = firstSpeakerType + i;
      std::memset(s.future, 0x40 + i, sizeof s.future);
    }
  }
};

// The records the effect publishes, checking that it answers 1.
testhost::Published published(Host& host) {
  testhost::Published p;
  // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(host.arrangements(p), 1);
  return p;
}

// A null Proposal travels as a null record pointer, the input in the value argument and the output
// in the pointer argument.
intptr propose(Host& host, Proposal* input, Proposal* output) {
  return host.dispatch(effSetSpeakerArrangement, 0,
                       reinterpret_cast<intptr>(input ? &input->record : nullptr),
                       output ? &output->record : nullptr);
}

// The zeroed entries are what tell the fallback from a copied 5.1 proposal: both have the same
// type and six channels, but a Proposal's first entry has azimuth 0.1, a nonzero type and a name.
void expectFallback51(const VstSpeakerArrangement* record) {
  EXPECT_EQ(record->type, kSpeakerArr51);
  // Stops before the loop when the count is wrong. It leaves only this helper; the calling test
  // goes on.
  ASSERT_EQ(record->numChannels, 6);
  for (int32 i = 0; i < 6; ++i) {
    const VstSpeakerProperties& s = record->speakers[i];
    EXPECT_EQ(s.azimuth, 0.0f);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.name[0], 0);
    for (char b : s.future) EXPECT_EQ(b, 0);
  }
}

// Compares just the first numChannels entries, since those beyond the count are not part of the
// arrangement. With a count of 0 only the type and the count are checked.
void expectCopyOf(const VstSpeakerArrangement* record, const VstSpeakerArrangement& source) {
  EXPECT_EQ(record->type, source.type);
  ASSERT_EQ(record->numChannels, source.numChannels);
  for (int32 i = 0; i < source.numChannels; ++i) {
    SCOPED_TRACE(i);
    const VstSpeakerProperties& a = record->speakers[i];
    const VstSpeakerProperties& b = source.speakers[i];
    EXPECT_EQ(a.azimuth, b.azimuth);
    EXPECT_EQ(a.elevation, b.elevation);
    EXPECT_EQ(a.radius, b.radius);
    EXPECT_EQ(a.reserved, b.reserved);
    EXPECT_STREQ(a.name, b.name);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(std::memcmp(a.future, b.future, sizeof a.future), 0);
  }
}

}  // namespace

TEST(SpeakerArrangement, AfterConstructionBothAre51) {
  Host host;
  testhost::Published p = published(host);
  ASSERT_NE(p.input, nullptr);
  ASSERT_NE(p.output, nullptr);
  EXPECT_NE(p.input, p.output);
  expectFallback51(p.input);
  expectFallback51(p.output);
}

TEST(SpeakerArrangement, Negotiation) {
  // What each published record should hold afterwards. CopyOfInput means the published input
  // record and makes sense for the output only; Fallback51 is expected for the input only.
  enum class Expect { CopyOfProposal, Fallback51, CopyOfInput };
  struct Case {
    const char* name;
    int32 inType, inChannels, outType, outChannels;
    intptr answer;
    Expect input, output;
  };
  // The answer is 1 only where both counts are equal and within 0 to 6. An input outside that
  // range becomes 5.1, and the output proposal is kept if its count matches the input as
  // published: "8 in, 6 out" still answers 0, but the input falls back to six channels, so the
  // six-channel output is copied. In "6 in, 2 out" the counts differ and the output repeats the
  // input.
  const Case cases[] = {
      {"5.1 in, 5.1 out", kSpeakerArr51, 6, kSpeakerArr51, 6, 1, Expect::CopyOfProposal,
       Expect::CopyOfProposal},
      {"stereo both", kSpeakerArrStereo, 2, kSpeakerArrStereo, 2, 1, Expect::CopyOfProposal,
       Expect::CopyOfProposal},
      {"mono both", kSpeakerArrMono, 1, kSpeakerArrMono, 1, 1, Expect::CopyOfProposal,
       Expect::CopyOfProposal},
      {"6 ch of two types", kSpeakerArr51, 6, kSpeakerArr60Music, 6, 1, Expect::CopyOfProposal,
       Expect::CopyOfProposal},
      {"none in, none out", kSpeakerArrEmpty, 0, kSpeakerArrEmpty, 0, 1, Expect::CopyOfProposal,
       Expect::CopyOfProposal},
      {"8 in, 8 out", kSpeakerArr71Cine, 8, kSpeakerArr71Cine, 8, 0, Expect::Fallback51,
       Expect::CopyOfInput},
      {"8 in, 6 out", kSpeakerArr71Cine, 8, kSpeakerArr51, 6, 0, Expect::Fallback51,
       Expect::CopyOfProposal},
      {"6 in, 2 out", kSpeakerArr51, 6, kSpeakerArrStereo, 2, 0, Expect::CopyOfProposal,
       Expect::CopyOfInput},
      {"2 in, 6 out", kSpeakerArrStereo, 2, kSpeakerArr51, 6, 0, Expect::CopyOfProposal,
       Expect::CopyOfInput},
      {"7 in, 7 out", kSpeakerArr70Cine, 7, kSpeakerArr70Cine, 7, 0, Expect::Fallback51,
       Expect::CopyOfInput},
      // A negative count is as unusable as too many: the 5.1 fallback.
      {"-1 in, -1 out", kSpeakerArrUserDefined, -1, kSpeakerArrUserDefined, -1, 0,
       Expect::Fallback51, Expect::CopyOfInput},
      {"-7 in, 6 out", kSpeakerArrUserDefined, -7, kSpeakerArr51, 6, 0, Expect::Fallback51,
       Expect::CopyOfProposal},
      {"2 in, -2 out", kSpeakerArrStereo, 2, kSpeakerArrUserDefined, -2, 0, Expect::CopyOfProposal,
       Expect::CopyOfInput},
      {"huge in, huge out", kSpeakerArrUserDefined, 0x7fffffff, kSpeakerArrUserDefined, 0x7fffffff,
       0, Expect::Fallback51, Expect::CopyOfInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new instance for each row, so that no row starts from the records an earlier one left.
    Host host;
    Proposal in(c.inType, c.inChannels, 1);
    // Output speaker types start at 20 against the input's 1. In "5.1 in, 5.1 out" the entries
    // carry 20 to 25 and 1 to 6, so an output wrongly copied from the input would show.
    Proposal out(c.outType, c.outChannels, 20);
    EXPECT_EQ(propose(host, &in, &out), c.answer);
    testhost::Published p = published(host);
    switch (c.input) {
      case Expect::CopyOfProposal:
        expectCopyOf(p.input, in.record);
        break;
      case Expect::Fallback51:
        expectFallback51(p.input);
        break;
      case Expect::CopyOfInput:
        // Reached only if a row of the table asks for a result the input cannot have.
        FAIL();
        break;
    }
    switch (c.output) {
      case Expect::CopyOfProposal:
        expectCopyOf(p.output, out.record);
        break;
      case Expect::CopyOfInput:
        // Compared with the published input and not with the proposal: for "8 in, 8 out" the input
        // is already the 5.1 fallback, and the output must repeat that.
        expectCopyOf(p.output, *p.input);
        break;
      case Expect::Fallback51:
        FAIL();
        break;
    }
  }
}

TEST(SpeakerArrangement, NullProposalsChangeNothing) {
  Host host;
  Proposal stereo(kSpeakerArrStereo, 2);
  // Moves away from the initial 5.1 first, so that a null proposal resetting the records would be
  // noticed.
  ASSERT_EQ(propose(host, &stereo, &stereo), 1);
  testhost::Published before = published(host);
  EXPECT_EQ(propose(host, nullptr, &stereo), 0);
  EXPECT_EQ(propose(host, &stereo, nullptr), 0);
  EXPECT_EQ(propose(host, nullptr, nullptr), 0);
  testhost::Published after = published(host);
  // The same pointers as before: a refused call must not replace the records either.
  EXPECT_EQ(after.input, before.input);
  EXPECT_EQ(after.output, before.output);
  expectCopyOf(after.input, stereo.record);
  // effGetSpeakerArrangement without somewhere to store the answer.
  VstSpeakerArrangement* one = nullptr;
  EXPECT_EQ(host.dispatch(effGetSpeakerArrangement, 0, 0, &one), 0);
  EXPECT_EQ(host.dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr>(&one), nullptr), 0);
}

TEST(SpeakerArrangement, LongSpeakerNamesArriveCutAndTerminated) {
  Host host;
  Proposal in(kSpeakerArrStereo, 2);
  // Fills the whole name field, so reading it as a C string would run on into the fields behind
  // it.
  std::memset(in.record.speakers[0].name, 'n', kVstMaxNameLen);  // 64 characters, no terminator
  // The longest name that fits with its terminator; it must arrive whole, while the 64-character
  // one loses its last character.
  std::memset(in.record.speakers[1].name, 'm', 63);
  in.record.speakers[1].name[63] = 0;
  ASSERT_EQ(propose(host, &in, &in), 1);
  testhost::Published p = published(host);
  EXPECT_EQ(std::string(p.input->speakers[0].name), std::string(63, 'n'));
  EXPECT_EQ(std::string(p.input->speakers[1].name), std::string(63, 'm'));
  EXPECT_EQ(std::string(p.output->speakers[0].name), std::string(63, 'n'));
}

TEST(SpeakerArrangement, AProposalOfExactlyItsChannelsIsEnough) {
  // A host may allocate just numChannels entries; nothing beyond is read.
  Host host;
  // Heap blocks of exactly two entries, so that a read of a third would leave the allocation,
  // where a memory checker can see it.
  const std::size_t bytes = arrangementBytes(2);
  auto in = std::make_unique<unsigned char[]>(bytes);
  auto out = std::make_unique<unsigned char[]>(bytes);
  std::memset(in.get(), 0, bytes);
  std::memset(out.get(), 0, bytes);
  reinterpret_cast<VstSpeakerArrangement*>(in.get())->numChannels = 2;
  reinterpret_cast<VstSpeakerArrangement*>(out.get())->numChannels = 2;
  EXPECT_EQ(
      host.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr>(in.get()), out.get()), 1);
  EXPECT_EQ(published(host).input->numChannels, 2);
}

TEST(SpeakerArrangement, TheEngineProcessesTheNegotiatedChannelsOnly) {
  Host host;
  Proposal stereo(kSpeakerArrStereo, 2);
  ASSERT_EQ(propose(host, &stereo, &stereo), 1);
  constexpr int frames = 16;
  // 7.0 marks samples nobody wrote; the input only holds 0.25 and -0.25.
  std::vector<std::vector<float>> in(6, std::vector<float>(frames)),
      out(6, std::vector<float>(frames, 7.0f));
  for (auto& channel : in)
    for (int i = 0; i < frames; ++i) channel[i] = (i % 4 < 2 ? 0.25f : -0.25f);
  float* ins[6];
  float* outs[6];
  for (int ch = 0; ch < 6; ++ch) {
    ins[ch] = in[ch].data();
    outs[ch] = out[ch].data();
  }
  host.process(ins, outs, frames);
  // All six buffers were handed over, but after a stereo negotiation channels 2 to 5 must still
  // hold the marker.
  for (int ch = 2; ch < 6; ++ch)
    for (float v : out[ch]) ASSERT_EQ(v, 7.0f) << "channel " << ch << " written";
}
