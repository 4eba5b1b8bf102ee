/*
 * Finds NaN and infinite samples, replaces them in the caller's buffer and words the refusal of a
 * file that holds them. zeroNonFinite keeps the total and the place of the first one in a
 * NonFinite that is passed again with each block, so blocks must come in order and `first` must
 * advance by the frames already given. checkFinite drives it over a whole file and turns what it
 * found into the refusal text.
 */
#include "NonFinite.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "AudioFile.h"
#include "Layout.h"

namespace qorv::render {

void zeroNonFinite(float* interleaved, std::int64_t frames, int channels, std::int64_t first,
                   NonFinite& found) {
  const std::size_t n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
  // Stretches are looked at first without a branch per sample: a sample is
  // NaN or infinite when its exponent's bits are all set.
  constexpr std::size_t kStretch = 256;
  // Without the sign bit, negative infinity compares like positive infinity; as unsigned integers,
  // finite magnitudes end at 0x7f7fffff, just below kExponent.
  constexpr std::uint32_t kMagnitude = 0x7fffffffu, kExponent = 0x7f800000u;
  for (std::size_t at = 0; at < n; at += kStretch) {
    const std::size_t end = std::min(n, at + kStretch);
    std::uint32_t largest = 0;
    for (std::size_t i = at; i < end; ++i) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, interleaved + i, sizeof bits);
      largest = std::max(largest, bits & kMagnitude);
    }
    if (largest < kExponent) continue;
    for (std::size_t i = at; i < end; ++i) {
      if (std::isfinite(interleaved[i])) continue;
      // i counts samples, not frames: with 2 channels, i = 5 is channel 1 of frame first + 2. A
      // count carried over from an earlier block keeps the place already noted.
      if (found.count == 0) {
        found.channel = static_cast<int>(i % static_cast<std::size_t>(channels));
        found.frame = first + static_cast<std::int64_t>(i / static_cast<std::size_t>(channels));
      }
      ++found.count;
      interleaved[i] = 0.0f;
    }
  }
}

std::string clockTime(std::int64_t frame, int sampleRate) {
  // Rounds down to the millisecond: frame 59232 at 48000 Hz gives 59232000 / 48000 = 1234 ms. A
  // rate of zero or less reads as time zero instead of dividing by it.
  const std::int64_t ms = sampleRate > 0 ? frame * 1000 / sampleRate : 0;
  char b[48];
  std::snprintf(b, sizeof b, "%" PRId64 ":%02d:%02d.%03d", ms / 3600000,
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
  return b;
}

std::string describeNonFinite(const NonFinite& found, int sampleRate,
                              const std::vector<std::string>& channelNames) {
  const auto ch = static_cast<std::size_t>(found.channel);
  std::string name = std::to_string(found.channel + 1);
  if (ch < channelNames.size() && !channelNames[ch].empty()) name += " (" + channelNames[ch] + ")";
  return std::to_string(found.count) +
         (found.count == 1 ? " NaN or infinite sample" : " NaN or infinite samples") +
         ", the first in channel " + name + " at " + clockTime(found.frame, sampleRate) +
         " (frame " + std::to_string(found.frame) + ")";
}

std::string nonFiniteRefusal(const NonFinite& found, int sampleRate,
                             const std::vector<std::string>& channelNames) {
  return "holds " + describeNonFinite(found, sampleRate, channelNames) +
         "; nothing written (--repair replaces them with 0.0)";
}

std::string checkFinite(const std::string& path) {
  std::string error;
  auto reader = AudioReader::open(path, error);
  if (!reader) return error;
  const AudioInfo& info = reader->info();
  constexpr std::int64_t kFrames = 16384;
  std::vector<float> block(static_cast<std::size_t>(kFrames) *
                           static_cast<std::size_t>(info.channels));
  NonFinite found;
  std::int64_t at = 0;
  for (;;) {
    const std::int64_t n = reader->read(block.data(), kFrames);
    if (n < 0) return "read error (" + reader->error() + ")";
    if (n == 0) break;
    // Changes the block in memory, not the file. The pass goes on after the first find so that the
    // message can give the full count.
    zeroNonFinite(block.data(), n, info.channels, at, found);
    at += n;
  }
  if (found.count == 0) return {};
  Layout layout;
  // The file's own channel map decides the names; the channel count stands in when there is no map
  // or no speakers come of it.
  if (!reader->channelMap().empty()) layout = layoutForChannelMap(reader->channelMap());
  if (layout.speakers.empty()) layout = layoutFor(info.channels);
  std::vector<std::string> names;
  for (const Speaker& s : layout.speakers) names.emplace_back(s.name);
  return nonFiniteRefusal(found, info.sampleRate, names);
}

}  // namespace qorv::render
