// Buffer layouts a host may hand over: each channel's input and output on
// one of a pool of buffers, so that outputs can land on other channels'
// inputs (a cycle). The formats' tests run the same table through their
// entries and compare with separate buffers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Reference.h"

namespace reference {

// Six buffers for the inputs and six more, so that a layout can keep every
// output apart.
constexpr std::size_t kPoolBuffers = 12;

struct Routing {
  const char* name;
  int inOf[6];   // channel → the buffer it reads
  int outOf[6];  // channel → the buffer it writes
};

inline constexpr Routing kSeparate{"separate", {0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}};

// Layouts whose outputs feed other channels' inputs: written in any order,
// some channel would read what another already wrote.
inline constexpr Routing kCycles[] = {
    {"swap of two channels' buffers", {0, 1, 2, 3, 4, 5}, {1, 0, 2, 3, 4, 5}},
    {"every port on one buffer", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
    {"rotation of three", {0, 1, 2, 3, 4, 5}, {1, 2, 0, 3, 4, 5}},
};

// The pool before a run: each channel's material in the buffer it reads
// (with every port on one buffer, the last channel's), the rest silent.
inline Channels poolFor(const Channels& input, const Routing& r) {
  Channels pool(kPoolBuffers, std::vector<float>(input[0].size()));
  for (std::size_t ch = 0; ch < 6; ++ch) pool[static_cast<std::size_t>(r.inOf[ch])] = input[ch];
  return pool;
}

// What each channel reads, or after a run what it wrote, in channel order.
inline Channels inputsOf(const Channels& pool, const Routing& r) {
  Channels c;
  for (int b : r.inOf) c.push_back(pool[static_cast<std::size_t>(b)]);
  return c;
}
inline Channels outputsOf(const Channels& pool, const Routing& r) {
  Channels c;
  for (int b : r.outOf) c.push_back(pool[static_cast<std::size_t>(b)]);
  return c;
}

// Every sample finite and within full scale.
inline bool withinFullScale(const Channels& c) {
  for (const auto& channel : c)
    for (float x : channel)
      if (!(std::fabs(x) <= 1.0f)) return false;
  return true;
}

// How a host sizes its blocks: the size it announced (0: none) and the
// length of every block; within the announced size a cycle must act as
// separate buffers, beyond it the in-order path must stay sane.
struct Blocks {
  const char* name;
  std::uint32_t announced;
  std::uint32_t block;
  bool withinAnnounced;
};

// A new instance at 12 dB, told `announced`, run over the pool in blocks laid
// out as the routing says; answers the pool afterwards.
using RunRouted = std::function<Channels(const Channels& pool, const Routing& routing,
                                         std::uint32_t announced, std::uint32_t block)>;

// Every cycle of kCycles under every block layout: bit for bit what separate
// buffers give within the announced size; deterministic and within full
// scale beyond it.
inline void expectCycles(const RunRouted& run, const std::vector<Blocks>& layouts,
                         std::size_t frames) {
  const Channels input = material(frames, 47);
  for (const Blocks& b : layouts) {
    for (const Routing& r : kCycles) {
      SCOPED_TRACE(::testing::Message() << b.name << ", " << r.name);
      const Channels pool = poolFor(input, r);
      const Channels got = run(pool, r, b.announced, b.block);
      if (b.withinAnnounced) {
        const Channels read = inputsOf(pool, r);
        const Channels separate =
            outputsOf(run(poolFor(read, kSeparate), kSeparate, b.announced, b.block), kSeparate);
        // 12 dB changes the material: a copy of the input would not pass.
        ASSERT_FALSE(sameBits(separate, read));
        EXPECT_TRUE(sameBits(outputsOf(got, r), separate));
      } else {
        EXPECT_TRUE(sameBits(run(pool, r, b.announced, b.block), got, kPoolBuffers));
        EXPECT_TRUE(withinFullScale(got));
      }
    }
  }
}

}  // namespace reference
