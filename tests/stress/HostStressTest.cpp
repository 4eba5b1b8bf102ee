// What plug-in validators do to an effect: many lifetimes, every request in
// random order, odd block sizes with rate and size changes in between, and
// switching off and on in the middle of material. All through the built
// qorv.so, as a host sees it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "StressSupport.h"
#include "TestHost.h"

using namespace qorv::vst2;
using stress::Block;
using stress::ParentWindow;
using testhost::Host;

namespace {

// Four tests drive the effect through Host's dispatch and process calls. Two repeat whole
// lifetimes kCycles times, one sends shuffled requests through a Requester to a single long-lived
// instance, and one compares two instances block by block. Where a test draws random values, one
// seeded generator feeds all of them, so the order of the draws is part of what a seed replays.
// Blocks carry the audio and are checked for intact guard zones after the effect has processed
// them.
constexpr int kCycles = 1000;

// The effect hands back the addresses of its own records through the two pointers, one passed as
// the value argument and one as the pointer argument. The answer is checked with EXPECT, which
// lets the function go on, so a missing input record comes back as -1 instead of being
// dereferenced.
int inputChannels(Host& host) {
  VstSpeakerArrangement* in = nullptr;
  VstSpeakerArrangement* out = nullptr;
  EXPECT_EQ(host.dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr>(&in), &out), 1);
  return in != nullptr ? in->numChannels : -1;
}

// One request with the arguments the interface promises for it.
class Requester {
 public:
  // Host, generator and window are held by reference and must outlive the requester. The generator
  // is the caller's own, so draws made here shift everything the caller draws afterwards.
  Requester(Host& host, std::mt19937& random, ParentWindow& parent)
      : host(host), random(random), parent(parent) {}

  void send(int32 opcode) {
    // The remainder is cast to a signed type before 2 is taken off, which gives -2 to 17: a
    // remainder of 0 becomes -2. Negative indices are therefore among those sent.
    const int32 index = static_cast<int32>(random() % 20) - 2;
    const intptr value = static_cast<intptr>(random() % 20) - 2;
    const float opt = std::uniform_real_distribution<float>(-2.0f, 200000.0f)(random);
    ++sent;
    switch (opcode) {
      case effSetProgramName: {
        // A run of 0 to 39 copies of one lower-case letter, so the empty name occurs too.
        std::string name(random() % 40, 'a' + static_cast<char>(random() % 26));
        host.dispatch(opcode, index, value, name.data(), opt);
        return;
      }
      case effGetProgramName:
      case effGetProgramNameIndexed:
        text(opcode, index, value, kVstMaxProgNameLen);
        return;
      case effGetParamLabel:
      case effGetParamDisplay:
      case effGetParamName:
        // One byte more than the length constant leaves room for a text of exactly that length and
        // its terminator.
        text(opcode, index, value, kVstMaxParamStrLen + 1);
        return;
      case effGetEffectName:
        text(opcode, index, value, kVstMaxEffectNameLen);
        return;
      case effGetVendorString:
      case effGetProductString:
        text(opcode, index, value, 64);
        return;
      case effSetSampleRate:
        host.dispatch(opcode, 0, 0, nullptr, rate());
        return;
      case effSetBlockSize:
      case effSetBlockSizeAndSampleRate:
        // The modulus 8193 gives 0 to 8192 inclusive, so a block size of zero is announced as
        // well.
        host.dispatch(opcode, 0, static_cast<intptr>(random() % 8193), nullptr, rate());
        return;
      case effEditGetRect: {
        ERect* rect = nullptr;
        // An answer of 1 promises a rectangle of positive height. EXPECT does not stop on a null
        // pointer, hence the separate test before the fields are read.
        if (host.dispatch(opcode, 0, 0, &rect) == 1) {
          EXPECT_NE(rect, nullptr);
          if (rect != nullptr) {
            EXPECT_LT(rect->top, rect->bottom);
          }
        }
        return;
      }
      case effEditOpen:
        // Only with a window to open into; then as often as the host likes.
        if (parent.available()) host.dispatch(opcode, 0, 0, parent.handle());
        parent.sync();
        return;
      case effGetChunk: {
        void* chunk = nullptr;
        // The answer is the size of the chunk, so zero passes and only a negative number fails.
        // The data itself is not read.
        EXPECT_GE(host.dispatch(opcode, index, 0, &chunk), 0);
        return;
      }
      case effSetChunk: {
        // Between 1 and 512 bytes, all of the same random value. The length is never zero, so
        // data() points at real storage.
        std::vector<unsigned char> data(1 + random() % 512, static_cast<unsigned char>(random()));
        host.dispatch(opcode, index, static_cast<intptr>(data.size()), data.data());
        return;
      }
      case effProcessEvents: {
        // The braces zero the whole record, so numEvents is 0 and the list is empty.
        struct {
          int32 numEvents;
          intptr reserved;
          void* events[2];
        } events{};
        host.dispatch(opcode, 0, 0, &events);
        return;
      }
      case effString2Parameter:
      case effCanDo: {
        // A local array and not a literal, because the pointer argument is not const.
        char text[] = "receiveVstMidiEvent";
        host.dispatch(opcode, index, 0, text);
        return;
      }
      case effGetInputProperties:
      case effGetOutputProperties:
      case effGetParameterProperties:
      case effBeginLoadBank:
      case effBeginLoadProgram: {
        std::vector<unsigned char> record(152);  // large enough for each of these records
        host.dispatch(opcode, index, 0, record.data());
        return;
      }
      case effSetSpeakerArrangement: {
        // Six channels fill three of the seven places, so the 5.1 layout is proposed more often
        // than any other count. The 8 is more than the effect may publish, as the
        // effGetSpeakerArrangement case checks.
        static constexpr int32 kCounts[] = {0, 1, 2, 6, 6, 6, 8};
        const int32 count = kCounts[random() % std::size(kCounts)];
        std::vector<unsigned char> in(arrangementBytes(count)), out(arrangementBytes(count));
        auto* proposal = reinterpret_cast<VstSpeakerArrangement*>(in.data());
        proposal->numChannels = count;
        proposal->type = count == 6 ? kSpeakerArr51 : kSpeakerArrUserDefined;
        // Both sides propose the same layout but from separate storage, each sized for its channel
        // count.
        std::memcpy(out.data(), in.data(), in.size());
        host.dispatch(opcode, 0, reinterpret_cast<intptr>(in.data()), out.data());
        return;
      }
      case effGetSpeakerArrangement: {
        const int channels = inputChannels(host);
        // Fails on the -1 that inputChannels returns when there is no record. The upper bound
        // holds whatever counts were proposed before.
        EXPECT_GE(channels, 0);
        EXPECT_LE(channels, 6);
        return;
      }
      default:
        host.dispatch(opcode, index, value, nullptr, opt);
        return;
    }
  }

  // Counts calls of send, including an effEditOpen that was skipped for want of a window.
  long sent = 0;

 private:
  // The buffer starts full of '#'. The effect may leave it alone or must put a terminator
  // somewhere inside it; a text that fills all size bytes without one fails.
  void text(int32 opcode, int32 index, intptr value, std::size_t size) {
    std::vector<char> buffer(size, '#');
    host.dispatch(opcode, index, value, buffer.data());
    const bool untouched =
        std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '#'; });
    EXPECT_TRUE(untouched || std::find(buffer.begin(), buffer.end(), '\0') != buffer.end())
        << "opcode " << opcode << ": unterminated text";
  }

  float rate() {
    static constexpr float kRates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    return kRates[random() % std::size(kRates)];
  }

  Host& host;
  std::mt19937& random;
  ParentWindow& parent;
};

}  // namespace

// Every instance starts as a new one, whatever its predecessors were put
// through, and leaves nothing behind (LeakSanitizer checks the asan build).
TEST(HostStress, AThousandCreateDestroyCycles) {
  std::mt19937 random(stress::seed("create/destroy"));
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    Host host;
    ASSERT_NE(host.effect(), nullptr);
    // These checks come before anything is changed, because they look for the previous cycle's
    // leftovers: parameter 2 at 0.75, a renamed program and another program selected.
    ASSERT_EQ(host.getParameter(2), 0.0f);
    ASSERT_EQ(host.dispatch(effGetProgram), 0);
    ASSERT_EQ(host.text(effGetProgramName, 0, kVstMaxProgNameLen), "Init 1");
    ASSERT_EQ(inputChannels(host), 6);
    host.dispatch(effOpen);
    host.dispatch(effMainsChanged, 0, 1);
    // 0 to 63 frames, so some cycles process an empty block.
    Block block(static_cast<int32>(random() % 64), random() % 2 == 0);
    block.fill(random);
    block.process(host);
    ASSERT_TRUE(block.guardsIntact());
    // Leave changes behind for the next instance not to see.
    host.setParameter(2, 0.75f);
    char name[] = "Left over";
    // The rename comes before the program change, so it hits program 0, whose name the next cycle
    // checks. After effSetProgram it could land on a program that is not looked at.
    host.dispatch(effSetProgramName, 0, 0, name);
    host.dispatch(effSetProgram, 0, static_cast<intptr>(random() % 16));
    host.dispatch(effMainsChanged, 0, 0);
    ASSERT_EQ(host.close(), 1);
  }
  std::printf("[stress] %d create/destroy cycles without the editor\n", kCycles);
}

TEST(HostStress, AThousandCreateDestroyCyclesWithTheEditorOpen) {
  ParentWindow parent;
  if (!parent.available()) GTEST_SKIP() << "no X server (DISPLAY unset or unreachable)";
  // The temporary host is gone before the cycles start.
  if (!stress::hasEditor(Host())) GTEST_SKIP() << "this build of the effect has no editor";
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    Host host;
    ASSERT_NE(host.effect(), nullptr);
    ERect* rect = nullptr;
    ASSERT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, parent.handle()), 1);
    host.dispatch(effEditIdle);
    // Walks through 25 steps from 0 to 1: cycle 12 gives 0.5, cycle 24 gives 1.0 and cycle 25
    // starts again at 0. The idle call that follows lets the open editor react to the change.
    host.setParameter(2, static_cast<float>(cycle % 25) / 24.0f);
    host.dispatch(effEditIdle);
    parent.sync();
    host.dispatch(effEditClose);
    ASSERT_EQ(host.close(), 1);
  }
  std::printf("[stress] %d create/destroy cycles with the editor opened and closed\n", kCycles);
}

TEST(HostStress, EveryRequestInRandomOrder) {
  std::mt19937 random(stress::seed("random requests"));
  ParentWindow parent;
  Host host;
  ASSERT_NE(host.effect(), nullptr);
  Requester requester(host, random, parent);
  // A copy that can be shuffled; each round sends every entry once.
  std::vector<int32> order(std::begin(kSessionRequests), std::end(kSessionRequests));
  long blocks = 0;
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::shuffle(order.begin(), order.end(), random);
    for (int32 opcode : order) {
      requester.send(opcode);
      // About one request in four is followed by a block, so several requests can pile up between
      // two blocks.
      if (random() % 4 != 0) continue;
      Block block(static_cast<int32>(random() % 700), random() % 2 == 0);
      block.fill(random);
      block.process(host);
      ++blocks;
      ASSERT_TRUE(block.guardsIntact()) << "after opcode " << opcode;
      // Every program's Gain is still 0 dB, well within 0 .. 24 dB.
      ASSERT_LE(block.peak(inputChannels(host)), stress::kFullScale) << "after opcode " << opcode;
    }
  }
  // The shuffled order may have left the editor open.
  host.dispatch(effEditClose);
  parent.sync();
  // Still the same effect, answering as it should.
  EXPECT_EQ(host.text(effGetVendorString, 0, kVstMaxVendorStrLen), "Tellvane");
  EXPECT_EQ(host.dispatch(effGetPlugCategory), kPlugSurroundFx);
  EXPECT_EQ(host.close(), 1);
  std::printf("[stress] %ld requests in %d shuffled rounds of %zu, %ld blocks in between%s\n",
              requester.sent, kRounds, order.size(), blocks,
              parent.available() ? " (editor requests with a window)" : "");
}

// Two instances get the same material and Gain; one of them also gets sample
// rate and block size announcements, start/stop and switching off and on
// between blocks, and in-place buffers where the other has separate ones.
// None of that may change a single output sample.
TEST(HostStress, BlockSizesRateChangesAndSwitchingLeaveTheOutputAlone) {
  std::mt19937 random(stress::seed("block sizes"));
  // These 22 sizes stay in this order at the front: small ones and primes first, then the largest
  // twice in a row, then straight down to 1 and 0. The shuffle below starts at 22, which has to
  // match their number.
  std::vector<int32> sizes = {0,   1,   2,   3,    5,    7,    11,   13,   17,   31, 61,
                              127, 251, 509, 1021, 2039, 4093, 8191, 8192, 8192, 1,  0};
  for (int i = 0; i < 200; ++i) sizes.push_back(static_cast<int32>(random() % 8193));
  std::shuffle(sizes.begin() + 22, sizes.end(), random);

  Host reference;
  Host stressed;
  long samples = 0;
  long switches = 0;
  long announcements = 0;
  for (std::size_t b = 0; b < sizes.size(); ++b) {
    SCOPED_TRACE(b);
    const int32 frames = sizes[b];
    if (random() % 3 == 0) {
      // Drawn once and given to both instances, since a different Gain would change the output by
      // itself.
      const float gain = static_cast<float>(random() % 25) / 24.0f;
      reference.setParameter(2, gain);
      stressed.setParameter(2, gain);
    }
    switch (random() % 5) {
      case 0:
        // Off and on again with no block in between: what the effect carries from one block to the
        // next has to survive it.
        stressed.dispatch(effMainsChanged, 0, 0);
        stressed.dispatch(effMainsChanged, 0, 1);
        ++switches;
        break;
      case 1:
        stressed.dispatch(effStopProcess);
        stressed.dispatch(effSetSampleRate, 0, 0, nullptr, random() % 2 ? 96000.0f : 22050.0f);
        stressed.dispatch(effStartProcess);
        ++announcements;
        break;
      case 2:
        stressed.dispatch(effSetBlockSize, 0, frames);
        ++announcements;
        break;
      case 3:
        // The announced size is unrelated to the block that follows, which may be longer: 100 can
        // be announced before 8192 frames arrive.
        stressed.dispatch(effSetBlockSizeAndSampleRate, 0, static_cast<intptr>(random() % 8193),
                          nullptr, 48000.0f);
        ++announcements;
        break;
      default:
        break;
    }
    const bool inPlace = random() % 2 == 0;
    Block one(frames, inPlace);
    Block two(frames, !inPlace);
    one.fill(random);
    // The copy has to be made before either block is processed, because processing in place
    // overwrites the input.
    for (int ch = 0; ch < stress::kChannels; ++ch)
      std::copy(one.inputs[ch], one.inputs[ch] + one.n, two.inputs[ch]);
    one.process(reference);
    two.process(stressed);
    samples += frames;
    ASSERT_TRUE(one.guardsIntact());
    ASSERT_TRUE(two.guardsIntact());
    // Checking one block is enough, as the other must match it bit for bit below.
    ASSERT_LE(one.peak(stress::kChannels), stress::kFullScale);
    for (int ch = 0; ch < stress::kChannels; ++ch) {
      const std::vector<float> a = one.output(ch);
      const std::vector<float> b2 = two.output(ch);
      ASSERT_TRUE(std::equal(a.begin(), a.end(), b2.begin(), b2.end(),
                             [](float x, float y) {
                               // Comparing bits tells +0.0 from -0.0, which == would call equal,
                               // and lets identical NaNs match.
                               return std::bit_cast<std::uint32_t>(x) ==
                                      std::bit_cast<std::uint32_t>(y);
                             }))
          << "channel " << ch << " of a block of " << frames;
    }
  }
  std::printf(
      "[stress] %zu blocks (0 .. 8192 frames, %ld samples per channel), %ld off/on switches, "
      "%ld rate/size announcements\n",
      sizes.size(), samples, switches, announcements);
}
