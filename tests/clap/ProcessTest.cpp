// Audio through qorv.clap, bit for bit against qorv.so fed the equivalent
// blocks: Gain events split a block exactly where the whole-decibel value
// changes, and nowhere else.
#include <gtest/gtest.h>

#include <cmath>

#include "Run.h"

using namespace claphost;

TEST(ClapProcess, BlocksOfSeveralSizesWithGainEventsMatchTheVstPlugin) {
  Module module;
  constexpr std::size_t kFrames = 60000;
  const Channels input = material(kFrames, 3);
  // No size may exceed the 8192 frames that activate is given below. The second run mixes blocks
  // of 1 and 2 frames with large ones, so events often crowd into very short blocks.
  const struct {
    std::vector<std::uint32_t> sizes;
    unsigned seed;
  } runs[] = {{{512}, 1}, {{1, 7, 64, 333, 4096, 2, 1000}, 2}, {{8192, 31}, 3}};
  for (const auto& run : runs) {
    const std::vector<Block> blocks = randomBlocks(kFrames, run.sizes, run.seed);
    // Computed once for both passes, since processing in place must not change a single bit.
    const Channels expected = vstReference(input, blocks);
    for (bool inPlace : {false, true}) {
      // Each pass needs a new instance: the reference starts from a new plug-in at 0 dB, and a
      // reused host would still hold the last Gain of the pass before.
      Host host(module);
      ASSERT_TRUE(host.activate(48000.0, 1, 8192));
      const Channels got = runClap(host, input, blocks, inPlace);
      EXPECT_TRUE(sameBits(got, expected)) << "seed " << run.seed << (inPlace ? " in place" : "");
      EXPECT_EQ(host.misplacedCalls(), std::vector<std::string>{});
    }
  }
}

TEST(ClapProcess, EventsThatKeepTheValueSplitNothing) {
  Module module;
  constexpr std::uint32_t kBlock = 1024;
  const Channels input = material(kBlock * 8, 5);
  // The first block sets 12 dB at frame 0. All later events truncate to 12 as well, including 12.4
  // and 12.9, so no block has a reason to be cut.
  std::vector<Block> blocks{{kBlock, {{0, 12.0}}}};
  for (int b = 1; b < 8; ++b)
    blocks.push_back({kBlock, {{100, 12.0}, {401, 12.4}, {700, 12.0}, {900, 12.9}}});
  Host host(module);
  ASSERT_TRUE(host.activate());
  const Channels got = runClap(host, input, blocks);
  // The fixture shows a split: cutting each block at 401 changes the output.
  const Channels unsplit = vstReference(input, std::vector<Block>(8, {kBlock, {{0, 12.0}}}));
  // Without this check the next one could pass even for a plug-in that cuts at every event.
  EXPECT_FALSE(sameBits(vstSplit(input, kBlock, 401), unsplit));
  EXPECT_TRUE(sameBits(got, unsplit));
}

TEST(ClapProcess, EventTimesBeyondTheBlockActAtItsEnd) {
  Module module;
  const Channels input = material(3000, 9);
  // Out of order and beyond the block: both are host faults the plug-in survives.
  const std::vector<Block> sent{{1000, {{500, 18.0}, {200, 6.0}, {1000, 9.0}, {400000, 3.0}}},
                                {1000, {{0xFFFFFFFFu, 24.0}}},
                                {1000, {}}};
  // What the plug-in makes of it: the late event where the last split was,
  // the others at the end of their block.
  const std::vector<Block> meant{{1000, {{500, 18.0}, {500, 6.0}, {1000, 9.0}, {1000, 3.0}}},
                                 {1000, {{1000, 24.0}}},
                                 {1000, {}}};
  // Traced: Gain is 0 for the first 500 frames, then 18 and 6 meet at frame 500 and the later one,
  // 6, holds to the end of the block. There 9 gives way to 3, so the second block runs at 3 and
  // the third at 24.
  Host host(module);
  ASSERT_TRUE(host.activate());
  EXPECT_TRUE(sameBits(runClap(host, input, sent), vstReference(input, meant)));
  EXPECT_EQ(host.gainDb(), 24.0);
}

TEST(ClapProcess, UnknownEventsAreIgnored) {
  Module module;
  const Channels input = material(2048, 4);
  Host host(module);
  ASSERT_TRUE(host.activate());
  // Every event has its own time, from 10 to 70 in order, and those with a value carry 20 against
  // the 12 set below. One taken by mistake would therefore change both the audio and the final
  // Gain.
  EventList events;
  qorv::clap::EventTransport transport{};
  transport.header = {sizeof transport, 10, 0, qorv::clap::kEventTransport, 0};
  events.add(transport.header);
  struct {
    qorv::clap::EventHeader header;
    std::uint16_t port;
    std::uint8_t data[3];
  } midi{{24, 20, 0, qorv::clap::kEventMidi, 0}, 0, {0x90, 60, 100}};
  // The header takes 16 bytes, port 2 and data 3, which makes 21; alignment pads that to 24. The
  // size written in the header must agree.
  static_assert(sizeof midi == 24);
  events.add(midi.header);
  // A bare header with nothing behind it: the type has to be judged before any payload is read.
  qorv::clap::EventHeader strange{16, 30, 0, 999, 0};
  events.add(strange);
  qorv::clap::EventParamValue foreign{};
  foreign.header = {sizeof foreign, 40, 42, qorv::clap::kEventParamValue, 0};  // another space
  foreign.value = 20.0;
  events.add(foreign.header);
  qorv::clap::EventParamValue mod{};
  mod.header = {sizeof mod, 50, 0, qorv::clap::kEventParamMod, 0};  // Gain is not modulatable
  mod.value = 20.0;
  events.add(mod.header);
  qorv::clap::EventParamValue other{};
  other.header = {sizeof other, 60, 0, qorv::clap::kEventParamValue, 0};
  other.paramId = 5;
  other.value = 20.0;
  events.add(other.header);
  qorv::clap::EventParamValue shortValue{};
  // The size covers the header alone although a value of 20 does lie behind it, so the plug-in
  // must go by the size and not by the type.
  shortValue.header = {16, 70, 0, qorv::clap::kEventParamValue, 0};
  shortValue.value = 20.0;
  events.add(shortValue.header);

  Channels out(6, std::vector<float>(2048));
  float* ins[6];
  float* outs[6];
  for (std::size_t c = 0; c < 6; ++c) {
    ins[c] = const_cast<float*>(input[c].data());
    outs[c] = out[c].data();
  }
  const qorv::clap::AudioBuffer in{ins, nullptr, 6, 0, 0};
  // The mask starts with bits set because a host may take a set bit to mean a constant channel.
  // Reading 0 afterwards shows that process cleared it.
  qorv::clap::AudioBuffer o{outs, nullptr, 6, 0, 0xFF};
  // Gain is set before processing starts, which the reference below expresses as an event at frame
  // 0.
  host.flushGain(12.0);
  const qorv::clap::Plugin* p = host.plugin();
  ASSERT_TRUE(p->startProcessing(p));
  EXPECT_EQ(host.process(&in, &o, 2048, &events), qorv::clap::kProcessContinue);
  EXPECT_EQ(o.constantMask, 0u);
  EXPECT_TRUE(sameBits(out, vstReference(input, {{2048, {{0, 12.0}}}})));
  EXPECT_EQ(host.gainDb(), 12.0);
}

TEST(ClapProcess, HostileCalls) {
  Module module;
  Host host(module);
  const qorv::clap::Plugin* p = host.plugin();
  Buffers in(64), out(64);
  for (auto& c : in.samples) std::fill(c.begin(), c.end(), 0.25f);
  // The 7.0 marks samples nobody has written; the checks below rely on it until the first
  // successful process call.
  for (auto& c : out.samples) std::fill(c.begin(), c.end(), 7.0f);
  qorv::clap::AudioBuffer ib = in.buffer(), ob = out.buffer();
  // Before activate: an error, nothing touched, the Gain event not taken.
  EventList gain;
  // This list is sent twice: refused before activate, when Gain must stay 0, and taken later, when
  // Gain must become 20.
  gain.addGain(0, 20.0);
  EXPECT_EQ(host.process(&ib, &ob, 64, &gain), qorv::clap::kProcessError);
  EXPECT_EQ(out.samples[0][0], 7.0f);
  EXPECT_EQ(host.gainDb(), 0.0);
  EXPECT_EQ(p->process(p, nullptr), qorv::clap::kProcessError);

  // In turn: a largest block of 0, a smallest above the largest, a largest too big to serve, then
  // rates that are zero, negative, NaN or absurdly high. The process call after the loop shows
  // that a refused activate leaves the instance inactive.
  const struct {
    double rate;
    std::uint32_t min, max;
  } refused[] = {{48000, 0, 0}, {48000, 1, 0},    {48000, 512, 256},      {48000, 1, 0xFFFFFFFFu},
                 {0, 1, 512},   {-44100, 1, 512}, {std::nan(""), 1, 512}, {1e300, 1, 512}};
  for (const auto& r : refused) EXPECT_FALSE(host.activate(r.rate, r.min, r.max)) << r.max;
  EXPECT_EQ(host.process(&ib, &ob, 64), qorv::clap::kProcessError);
  ASSERT_TRUE(host.activate(48000, 0, 64));    // 0 as the smallest block is harmless
  EXPECT_FALSE(p->activate(p, 48000, 1, 64));  // already active

  // Missing or too narrow buffers: an error, but the Gain event still counts.
  EXPECT_EQ(host.process(nullptr, &ob, 64, &gain), qorv::clap::kProcessError);
  EXPECT_EQ(host.gainDb(), 20.0);
  Buffers narrow(64, 2);
  qorv::clap::AudioBuffer nb = narrow.buffer();
  EXPECT_EQ(host.process(&ib, &nb, 64), qorv::clap::kProcessError);
  // Six channels are announced but there is no array of 32-bit sample pointers, so the channel
  // count alone does not make a buffer usable.
  qorv::clap::AudioBuffer no32{nullptr, nullptr, 6, 0, 0};
  EXPECT_EQ(host.process(&ib, &no32, 64), qorv::clap::kProcessError);
  EXPECT_EQ(out.samples[0][0], 7.0f);
  // A null channel pointer: that channel is skipped, the others processed.
  out.pointers[3] = nullptr;
  ob = out.buffer();
  EXPECT_EQ(host.process(&ib, &ob, 64), qorv::clap::kProcessContinue);
  EXPECT_NE(out.samples[0][0], 7.0f);
  EXPECT_EQ(out.samples[3][0], 7.0f);
  // A block of 0 frames is valid and not an error.
  EXPECT_EQ(host.process(&ib, &ob, 0), qorv::clap::kProcessContinue);
  // CLAP allows reset only on an active plug-in, so it has to come before deactivate.
  p->reset(p);
  host.deactivate();
  EXPECT_EQ(host.process(&ib, &ob, 64), qorv::clap::kProcessError);
}

TEST(ClapProcess, SmallerLayoutsProcessOnlyTheirChannels) {
  Module module;
  const Channels input = material(4096, 8);
  const std::vector<Block> blocks = randomBlocks(4096, {256, 100}, 11);
  // One six-channel reference serves every layout, because a narrower layout must give the same
  // bits in the channels it has.
  const Channels expected = vstReference(input, blocks);
  for (std::uint32_t channels = 1; channels <= 6; ++channels) {
    Host host(module);
    const qorv::clap::Plugin* p = host.plugin();
    // The configuration ids run from 1 to 6 and equal the channel count. CLAP allows select only
    // while the plug-in is inactive, so it precedes activate.
    ASSERT_TRUE(host.extension<qorv::clap::PluginAudioPortsConfig>(qorv::clap::kExtAudioPortsConfig)
                    ->select(p, channels));
    ASSERT_TRUE(host.activate());
    Channels out(6, std::vector<float>(4096, 5.0f));
    std::size_t at = 0;
    ASSERT_TRUE(p->startProcessing(p));
    for (const Block& b : blocks) {
      float* ins[6];
      float* outs[6];
      // All six pointers are valid even when fewer channels are announced. A plug-in that wrote
      // too many would then overwrite the 5.0 fill, which the last check notices, instead of
      // crashing.
      for (std::size_t c = 0; c < 6; ++c) {
        ins[c] = const_cast<float*>(input[c].data()) + at;
        outs[c] = out[c].data() + at;
      }
      const qorv::clap::AudioBuffer in{ins, nullptr, channels, 0, 0};
      qorv::clap::AudioBuffer o{outs, nullptr, channels, 0, 0};
      EventList events;
      for (const auto& [t, v] : b.events) events.addGain(t, v);
      ASSERT_EQ(host.process(&in, &o, b.frames, &events), qorv::clap::kProcessContinue);
      at += b.frames;
    }
    // Channels are independent in the engine: those in use match the VST
    // plug-in's, the rest are never written.
    EXPECT_TRUE(sameBits(out, expected, channels)) << channels;
    for (std::size_t c = channels; c < 6; ++c) EXPECT_EQ(out[c][100], 5.0f);
  }
}
