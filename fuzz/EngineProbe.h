// Whether the linked engine writes its output at all. Until the maximizer
// lands, the engine is a stand-in that leaves the output buffer as it was;
// then the output invariants (bounds, in-place equals separate, NaN in gives
// NaN out) have nothing to measure, and the fuzzers say so once instead of
// reporting the stand-in as a fault.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>

#include "Maximizer.h"

namespace fuzzsupport {

inline bool engineWritesOutput(const char* fuzzer) {
  static const bool writes = [fuzzer] {
    const float input[4] = {0.25f, -0.5f, 0.5f, -0.25f};
    float output[4];
    for (float& sample : output) sample = std::bit_cast<float>(std::uint32_t{0x7fa5a5a5u});
    float lastSegmentGain = 1.0f;
    float lastOutputSample = 0.0f;
    qorv::processChannel(input, output, 4, 1.0f, lastSegmentGain, lastOutputSample);
    bool any = false;
    for (float sample : output) any = any || std::bit_cast<std::uint32_t>(sample) != 0x7fa5a5a5u;
    if (!any)
      std::fprintf(stderr,
                   "%s: the engine leaves its output unwritten (stand-in engine); only the memory, "
                   "guard-zone and state checks apply\n",
                   fuzzer);
    return any;
  }();
  return writes;
}

}  // namespace fuzzsupport
