// The block driver every format shares: what it carries between blocks and
// what a reset gives back.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "GainDb.h"
#include "Processor.h"

namespace {

using Block = std::vector<std::vector<float>>;

// Channel ch advances by 0.05 * (ch + 1) radians per sample, so no two channels carry the same
// signal and a mix-up shows. The 0.3 offset makes even the first sample nonzero.
Block sines(std::int32_t frames, float amplitude) {
  Block block(qorv::kMaxChannels, std::vector<float>(static_cast<std::size_t>(frames)));
  for (std::size_t ch = 0; ch < block.size(); ++ch)
    for (std::size_t i = 0; i < block[ch].size(); ++i)
      block[ch][i] = amplitude * std::sin(0.05f * static_cast<float>((ch + 1) * i) + 0.3f);
  return block;
}

// Outputs start at -7, a mark that shows which samples were never written. Buffers are passed for
// every channel of input even when channels asks for fewer; input needs at least one channel,
// since input[0] gives the frame count.
Block run(qorv::Processor& processor, const Block& input, std::int32_t channels) {
  Block output(input.size(), std::vector<float>(input[0].size(), -7.0f));
  std::vector<const float*> in;
  std::vector<float*> out;
  for (std::size_t ch = 0; ch < input.size(); ++ch) {
    in.push_back(input[ch].data());
    out.push_back(output[ch].data());
  }
  processor.process(in.data(), out.data(), channels, static_cast<std::int32_t>(input[0].size()));
  return output;
}

// Compares bit patterns because == would accept -0.0 for 0.0 and reject a NaN against itself.
void expectSameBits(const Block& a, const Block& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t ch = 0; ch < a.size(); ++ch)
    for (std::size_t i = 0; i < a[ch].size(); ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a[ch][i]), std::bit_cast<std::uint32_t>(b[ch][i]))
          << "channel " << ch << " sample " << i;
}

TEST(Processor, ResetGivesTheStateOfANewInstance) {
  const Block loud = sines(700, 0.9f);
  const Block next = sines(333, 0.4f);
  qorv::Processor fresh;
  fresh.setGain(0.5f);
  const Block expected = run(fresh, next, qorv::kMaxChannels);

  qorv::Processor used;
  used.setGain(0.5f);
  run(used, loud, qorv::kMaxChannels);
  // Guards the test itself: if the loud block left no trace in the next one, the comparison after
  // the reset would prove nothing.
  EXPECT_NE(run(used, next, qorv::kMaxChannels), expected) << "the state carries over";
  used.resetState();
  expectSameBits(run(used, next, qorv::kMaxChannels), expected);
  EXPECT_EQ(used.getGain(), 0.5f) << "a reset keeps Gain";
}

// Each channel's output on the next channel's input buffer, as a host that
// shares buffers between ports may connect them: every channel still reads
// its own input, untouched.
TEST(Processor, AnOutputOnAnotherChannelsInputLeavesThatInputUnread) {
  const Block input = sines(900, 0.8f);
  qorv::Processor separate;
  separate.setGain(0.75f);
  const Block expected = run(separate, input, qorv::kMaxChannels);

  Block buffers = input;
  std::vector<float> last(input[0].size());
  std::vector<const float*> in;
  std::vector<float*> out;
  for (std::size_t ch = 0; ch < input.size(); ++ch) {
    in.push_back(buffers[ch].data());
    // Channel 0 writes into channel 1's input and so on, with the final channel going to last.
    // Processing one channel completely before reading the next would feed channel 1 the output of
    // channel 0.
    out.push_back(ch + 1 < input.size() ? buffers[ch + 1].data() : last.data());
  }
  qorv::Processor shared;
  shared.setGain(0.75f);
  shared.process(in.data(), out.data(), qorv::kMaxChannels, 900);
  // Outputs lie one buffer further on, so dropping buffers[0] and appending last puts them back in
  // channel order.
  Block got(buffers.begin() + 1, buffers.end());
  got.push_back(last);
  expectSameBits(got, expected);
}

TEST(Processor, OnlyTheChannelsAskedForAreWritten) {
  qorv::Processor processor;
  processor.setGain(1.0f);
  const Block output = run(processor, sines(64, 0.5f), 2);
  for (std::size_t ch = 2; ch < output.size(); ++ch)
    for (float sample : output[ch]) ASSERT_EQ(sample, -7.0f);
  // Without this, a processor that wrote nothing at all would pass.
  EXPECT_NE(output[0][10], -7.0f);
}

TEST(Processor, MissingBuffersAreEmptyBlocks) {
  qorv::Processor processor;
  processor.setGain(1.0f);
  const Block input = sines(64, 0.5f);
  // The initialiser leaves the other entries null too. The three calls cover null arrays, a real
  // input with null outputs, and a negative frame count; the test passes by getting through them.
  const float* in[qorv::kMaxChannels] = {input[0].data(), nullptr};
  float* out[qorv::kMaxChannels] = {};
  processor.process(nullptr, nullptr, qorv::kMaxChannels, 64);
  processor.process(in, out, qorv::kMaxChannels, 64);
  processor.process(in, out, qorv::kMaxChannels, -5);
  SUCCEED() << "nothing is read or written through a null buffer";
}

TEST(Processor, ChannelsInUseStayInRange) {
  qorv::Processor processor;
  EXPECT_EQ(processor.channelsInUse(), qorv::kMaxChannels);
  // Requests are clamped at both ends: -3 becomes 0 and 9 becomes 6, while 0 itself is allowed.
  for (const auto& [asked, kept] : {std::pair{2, 2}, {0, 0}, {-3, 0}, {9, 6}}) {
    processor.setChannelsInUse(asked);
    EXPECT_EQ(processor.channelsInUse(), kept) << asked;
  }
}

TEST(Processor, WholeDecibelsRoundTrip) {
  // The gain in between is a float, so converting back has to land on the same whole number
  // despite rounding.
  for (std::int32_t db = 0; db <= qorv::kMaxGainDb; ++db)
    EXPECT_EQ(qorv::gainDbOf(qorv::gainOfDb(db)), db);
}

}  // namespace
