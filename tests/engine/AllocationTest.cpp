// Processing on the audio thread asks for no memory: the allocation functions
// of this test binary replace the global ones and count while armed.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <vector>

#include "AllocationHooks.h"
#include "Ceiling.h"
#include "Maximizer.h"
#include "Signals.h"
#include "Stream.h"
#include "SurroundPlugin.h"

// The shared hooks count operator new; the C allocator is counted here, where
// no sanitizer runtime owns it. (The hooks' own malloc counts here too.)
namespace {
std::atomic<bool> countingC{false};
std::atomic<long> cAllocations{0};
}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {
void noteC() {
  if (countingC.load(std::memory_order_relaxed))
    cAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t size) {
  noteC();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  noteC();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  noteC();
  return __libc_realloc(p, size);
}
}
#endif

namespace {

qorv::vst2::intptr host(qorv::vst2::AEffect*, qorv::vst2::int32 opcode, qorv::vst2::int32,
                        qorv::vst2::intptr, void*, float) {
  return opcode == qorv::vst2::audioMasterVersion ? 2400 : 0;
}

void arm() {
  cAllocations = 0;
  allocation::arm();
  countingC = true;
}
void disarm() {
  countingC = false;
  allocation::disarm();
}

TEST(Allocation, CountingIsLive) {
  arm();
  auto probe = std::make_unique<int>(1);
  disarm();
  EXPECT_GE(allocation::count(), 1);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_GE(cAllocations.load(), 1);
#endif
}

TEST(Allocation, ProcessingAllocatesNothing) {
  auto effect = std::make_unique<qorv::vst2::SurroundPlugin>(host);
  std::mt19937 rng(8);
  std::vector<std::vector<float>> in(6), out(6);
  float* inputs[6];
  float* outputs[6];
  long allocations = 0, cCalls = 0;
  for (int block = 0; block < 200; ++block) {
    const auto kind = qorv::test::kAllSignals[block % std::size(qorv::test::kAllSignals)];
    const std::size_t n = block % 5 == 0 ? 4096 : static_cast<std::size_t>(1 + block * 37 % 700);
    for (std::size_t ch = 0; ch < 6; ++ch) {
      in[ch] = qorv::test::makeSignal(kind, n, rng);
      out[ch].assign(n, 0.0f);
      inputs[ch] = in[ch].data();
      outputs[ch] = block % 2 ? in[ch].data() : out[ch].data();
    }
    effect->setParameter(2, float(block % 25) / 24.0f);
    arm();
    effect->processReplacing(inputs, outputs, static_cast<qorv::vst2::int32>(n));
    float lastSegmentGain = 1.0f, lastOutputSample = 0.0f;
    qorv::engine::processChannel(inputs[0], outputs[0], static_cast<std::int32_t>(n), 15.0f,
                                 lastSegmentGain, lastOutputSample);
    disarm();
    allocations += allocation::count();
    cCalls += cAllocations.load();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(cCalls, 0);
}

// The streaming channel takes its memory in prepare only: blocks of every
// size (beyond its chunk too), in place or not, forced cuts and reset.
TEST(Allocation, StreamProcessingAllocatesNothing) {
  qorv::engine::StreamChannel channel;
  ASSERT_TRUE(channel.prepare(qorv::engine::streamLookahead(48000.0)));
  std::mt19937 rng(9);
  long allocations = 0, cCalls = 0;
  std::uint64_t cuts = 0;
  for (int block = 0; block < 300; ++block) {
    const auto kind = qorv::test::kAllSignals[block % std::size(qorv::test::kAllSignals)];
    const std::size_t n = block % 7 == 0 ? 9000 : static_cast<std::size_t>(1 + block * 37 % 700);
    std::vector<float> in = qorv::test::makeSignal(kind, n, rng), out(n, 0.0f);
    float* output = block % 2 ? in.data() : out.data();
    arm();
    channel.process(in.data(), output, static_cast<std::int32_t>(n), float(block % 25));
    const std::uint64_t before = channel.forcedCuts();
    if (block % 50 == 49) channel.reset();
    disarm();
    if (block % 50 == 49) cuts += before;
    allocations += allocation::count();
    cCalls += cAllocations.load();
  }
  EXPECT_GT(cuts, 0u);  // the constants were cut
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(cCalls, 0);
}

// The true-peak ceiling, on and off and in place, over every kind of
// signal in blocks of many sizes.
TEST(Allocation, CeilingProcessingAllocatesNothing) {
  qorv::engine::CeilingChannel stage;
  ASSERT_TRUE(stage.prepare(48000.0));
  std::mt19937 rng(12);
  long allocations = 0, cCalls = 0;
  for (int block = 0; block < 120; ++block) {
    const auto kind = qorv::test::kAllSignals[block % std::size(qorv::test::kAllSignals)];
    const std::size_t n = block % 5 == 0 ? 4096 : static_cast<std::size_t>(1 + block * 37 % 700);
    auto in = qorv::test::makeSignal(kind, n, rng);
    std::vector<float> out(n);
    float* target = block % 2 ? in.data() : out.data();
    const float ceiling = block % 3 == 0 ? 0.0f : 0.5f + float(block % 5) * 0.1f;
    arm();
    stage.process(in.data(), target, static_cast<std::int32_t>(n), ceiling);
    disarm();
    allocations += allocation::count();
    cCalls += cAllocations.load();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(cCalls, 0);
}

}  // namespace
