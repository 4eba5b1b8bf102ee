#include "EngineSignature.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "TestHost.h"

namespace testhost {

namespace {

constexpr int kChannels = 6;
constexpr int kFrames = 12000;

// Integer arithmetic only: no library function whose rounding could differ
// between C runtimes goes into the signals.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state(seed) {}
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
  }
  // Uniform in [-1, 1), a multiple of 2^-23.
  float unit() {
    return static_cast<float>(static_cast<std::int32_t>(next() >> 40) - (1 << 23)) * 0x1p-23f;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state;
};

constexpr float kLevels[] = {0.001f, 0.05f, 0.25f, 0.5f, 0.9f, 0.999f, 1.0f, 1.5f, 3.0f};

// Pieces of signal that the engine treats differently: noise (many zero
// crossings), triangles (long segments, sub-peaks on a ramp), DC (no zero
// crossing for a long time), silence and negative zeros, denormals, spikes
// over full scale, and the odd NaN and infinity.
void fill(Random& random, float* out, int frames) {
  int i = 0;
  while (i < frames) {
    const int length = std::min(frames - i, 1 + random.below(700));
    const float level = kLevels[random.below(std::size(kLevels))];
    switch (random.below(9)) {
      case 0:
      case 1:
        for (int k = 0; k < length; ++k) out[i + k] = level * random.unit();
        break;
      case 2: {
        const int period = 4 + random.below(300);
        for (int k = 0; k < length; ++k) {
          const int phase = k % period;
          const float ramp = static_cast<float>(4 * phase) / static_cast<float>(period);
          out[i + k] = level * (ramp < 2.0f ? ramp - 1.0f : 3.0f - ramp);
        }
        break;
      }
      case 3: {
        const float value = level * random.unit();
        for (int k = 0; k < length; ++k) out[i + k] = value;
        break;
      }
      case 4:
        for (int k = 0; k < length; ++k) out[i + k] = (k & 1) != 0 ? -0.0f : 0.0f;
        break;
      case 5:
        for (int k = 0; k < length; ++k)
          out[i + k] = random.unit() * std::numeric_limits<float>::denorm_min() * 1000.0f;
        break;
      case 6:
        // A rounded wave of parabolic arcs, exact in float.
        for (int k = 0; k < length; ++k) {
          const int phase = k % 64;
          const int tri = phase < 32 ? phase - 16 : 48 - phase;
          out[i + k] = level * static_cast<float>(tri * (32 - (tri < 0 ? -tri : tri))) / 256.0f;
        }
        break;
      case 7:
        for (int k = 0; k < length; ++k) out[i + k] = 0.01f * random.unit();
        out[i + length / 2] = random.unit() < 0.0f ? -level * 2.0f : level * 2.0f;
        break;
      default:
        for (int k = 0; k < length; ++k) out[i + k] = level * random.unit();
        if (random.below(4) == 0)
          out[i + random.below(length)] = std::numeric_limits<float>::quiet_NaN();
        if (random.below(4) == 0)
          out[i + random.below(length)] = -std::numeric_limits<float>::infinity();
        break;
    }
    i += length;
  }
}

struct Hash {
  std::uint64_t value = 0xcbf29ce484222325ULL;
  void add(float sample) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(sample);
    for (int b = 0; b < 4; ++b) {
      value ^= (bits >> (8 * b)) & 0xffu;
      value *= 0x100000001b3ULL;
    }
  }
};

// Written out by hand: printf's %llx is not the same on every C runtime.
std::string hex(std::uint64_t value, int digits) {
  static const char letters[] = "0123456789abcdef";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int d = 0; d < digits; ++d)
    text[static_cast<std::size_t>(digits - 1 - d)] = letters[(value >> (4 * d)) & 0xf];
  return text;
}

// Block sizes that put block edges everywhere: single samples, primes, powers
// of two, one long block.
constexpr int kBlocks[] = {1, 7, 64, 1000, 4096, 3, 256, 511, 2, 5000};

std::string runCase(const std::array<std::vector<float>, kChannels>& signals, float gain,
                    bool inPlace) {
  Host host;
  host.setParameter(2, gain);
  std::array<std::vector<float>, kChannels> work = signals;
  std::array<std::vector<float>, kChannels> out;
  for (auto& channel : out) channel.assign(kFrames, 0.0f);
  Hash hash;
  int at = 0;
  for (int b = 0; at < kFrames; b = (b + 1) % static_cast<int>(std::size(kBlocks))) {
    const int frames = std::min(kBlocks[b], kFrames - at);
    float* ins[kChannels];
    float* outs[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) {
      ins[ch] = work[ch].data() + at;
      outs[ch] = inPlace ? ins[ch] : out[ch].data() + at;
    }
    host.process(ins, outs, frames);
    at += frames;
  }
  for (int ch = 0; ch < kChannels; ++ch)
    for (float sample : inPlace ? work[ch] : out[ch]) hash.add(sample);
  return hex(hash.value, 16);
}

}  // namespace

std::vector<std::string> engineSignature() {
  Random random(0x5172'6f76'2004ULL);
  std::array<std::vector<float>, kChannels> signals;
  Hash inputs;
  for (auto& channel : signals) {
    channel.resize(kFrames);
    fill(random, channel.data(), kFrames);
    for (float sample : channel) inputs.add(sample);
  }
  std::vector<std::string> lines;
  lines.push_back("signals " + hex(inputs.value, 16));
  // Every whole decibel of the range, then values a host may send outside it.
  std::vector<float> gains;
  for (int db = 0; db <= 24; ++db) gains.push_back(static_cast<float>(db) / 24.0f);
  for (float gain : {0.0208f, 0.979f, 1.5f, -0.25f, 10.0f, 40.0f}) gains.push_back(gain);
  for (float gain : gains) {
    lines.push_back("gain=" + hex(std::bit_cast<std::uint32_t>(gain), 8) + " " +
                    runCase(signals, gain, false));
  }
  lines.push_back("in-place-12dB " + runCase(signals, 0.5f, true));
  return lines;
}

}  // namespace testhost
