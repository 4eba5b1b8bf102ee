// Processing on the audio thread asks for no memory: the allocation functions
// of this test binary replace the global ones and count while armed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "Maximizer.h"
#include "Signals.h"
#include "SurroundPlugin.h"

namespace {

std::atomic<bool> armed{false};
std::atomic<long> counted{0};

void note() {
  if (armed.load(std::memory_order_relaxed)) counted.fetch_add(1, std::memory_order_relaxed);
}

void* allocate(std::size_t size) {
  note();
  return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so that the compiler does not pair a free with a new.
[[gnu::noinline]] void release(void* p) { std::free(p); }

}  // namespace

void* operator new(std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

// The C allocator too, where no sanitizer runtime owns it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t size) {
  note();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  note();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  note();
  return __libc_realloc(p, size);
}
}
#endif

namespace {

vst::intptr host(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(Allocation, CountingIsLive) {
  armed = true;
  auto probe = std::make_unique<int>(1);
  armed = false;
  EXPECT_GE(counted.load(), 1);
  counted = 0;
}

TEST(Allocation, ProcessingAllocatesNothing) {
  auto effect = std::make_unique<qorv::SurroundPlugin>(host);
  std::mt19937 rng(8);
  std::vector<std::vector<float>> in(6), out(6);
  float* inputs[6];
  float* outputs[6];
  counted = 0;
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
    armed = true;
    effect->processReplacing(inputs, outputs, static_cast<vst::int32>(n));
    float lastSegmentGain = 1.0f, lastOutputSample = 0.0f;
    qorv::processChannel(inputs[0], outputs[0], static_cast<std::int32_t>(n), 15.0f,
                         lastSegmentGain, lastOutputSample);
    armed = false;
  }
  EXPECT_EQ(counted.load(), 0);
}

}  // namespace
