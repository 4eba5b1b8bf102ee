// Samples that are not numbers (NaN, +inf, -inf): such a file is refused,
// or with --repair has them replaced by 0.0, so that neither the plug-in nor
// the output ever sees one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorv::render {

struct NonFinite {
  std::int64_t count = 0;
  int channel = -1;         // of the first, from 0
  std::int64_t frame = -1;  // of the first
};

// Counts the non-finite samples of `frames` interleaved frames, the first of
// them being frame `first`, and replaces each with 0.0.
void zeroNonFinite(float* interleaved, std::int64_t frames, int channels, std::int64_t first,
                   NonFinite& found);

// "1:02:03.456": hours, minutes, seconds and milliseconds of a frame.
std::string clockTime(std::int64_t frame, int sampleRate);

// "3 NaN or infinite samples, the first in channel 2 (R) at 0:00:01.234 (frame 59232)".
std::string describeNonFinite(const NonFinite& found, int sampleRate,
                              const std::vector<std::string>& channelNames);

// Why a file that holds such samples is refused (without the file name).
std::string nonFiniteRefusal(const NonFinite& found, int sampleRate,
                             const std::vector<std::string>& channelNames);

// A streaming pass over a file before it is rendered: empty when every
// sample is finite, else why the file is refused.
std::string checkFinite(const std::string& path);

}  // namespace qorv::render
