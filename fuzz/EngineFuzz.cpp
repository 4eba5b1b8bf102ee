// Chains of blocks through one channel of the engine, with the state each
// block leaves carried into the next, checked against what must hold for any
// input:
// - finite input at a Gain of 0..1 comes out within full scale up to one
//   float step, as long as the carried last output sample is within it; at
//   any other Gain it still comes out finite;
// - processing in place gives the same output and state, bit for bit, as
//   separate buffers;
// - nothing outside sampleFrames is read (exactly sized input, seen by
//   AddressSanitizer) or written (guard zones), and the input is only read;
// - a NaN input sample gives a NaN output sample;
// - an empty block reads nothing, leaves lastSegmentGain 1.0 and keeps
//   lastOutputSample; a block's last (non-NaN) output sample is the state it
//   leaves.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "GainDb.h"
#include "Levels.h"
#include "Maximizer.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "engine_fuzz: invariant broken: %s\n", what);
  std::abort();
}

void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

bool sameBits(const float* a, const float* b, std::size_t n) {
  return n == 0 || std::memcmp(a, b, n * sizeof(float)) == 0;
}

constexpr std::size_t kGuard = 32;
constexpr std::uint32_t kGuardBits = 0x7fb1dead;      // a NaN no arithmetic produces
constexpr std::uint32_t kUnwrittenBits = 0x7fa5a5a5;  // likewise

const float kFullScale = std::nextafter(1.0f, 2.0f);

struct State {
  float lastSegmentGain;
  float lastOutputSample;
  bool operator==(const State& o) const {
    return bits(lastSegmentGain) == bits(o.lastSegmentGain) &&
           bits(lastOutputSample) == bits(o.lastOutputSample);
  }
};

// Values where the engine's decisions turn: signs, full scale, the clip
// helper's grid, thresholds of the sub-peak search.
constexpr float kSpecial[] = {0.0f,  -0.0f,  1.0f,          -1.0f,          0.5f,     -0.5f,
                              0.25f, -0.25f, 0.125f,        -0.125f,        0.875f,   -0.875f,
                              0.1f,  -0.1f,  2.9802322e-8f, -2.9802322e-8f, 1.0e-45f, -1.0e-45f,
                              1.5f,  -1.5f,  0.9999999f,    -0.9999999f,    3.0e38f,  -3.0e38f};

float specialValue(std::uint8_t code) {
  if (code < std::size(kSpecial)) return kSpecial[code];
  switch (code) {
    case 250:
      return std::numeric_limits<float>::infinity();
    case 251:
      return -std::numeric_limits<float>::infinity();
    case 252:
      return std::numeric_limits<float>::quiet_NaN();
    case 253:
      return -std::numeric_limits<float>::quiet_NaN();
    default:
      // A coarse grid over -1.2 .. 1.2: plenty of crossings and sub-peaks.
      return static_cast<float>(static_cast<int>(code) - 140) / 90.0f;
  }
}

void fillSamples(FuzzedDataProvider& in, float* samples, std::size_t n) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      for (std::size_t i = 0; i < n; ++i)
        samples[i] = std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>());
      return;
    case 1: {
      const float scale = in.ConsumeFloatingPointInRange<float>(0.0f, 4.0f);
      for (std::size_t i = 0; i < n; ++i)
        samples[i] = scale * static_cast<float>(in.ConsumeIntegral<std::int16_t>()) / 32768.0f;
      return;
    }
    case 2:
    case 3:
      for (std::size_t i = 0; i < n; ++i)
        samples[i] = specialValue(in.ConsumeIntegral<std::uint8_t>());
      return;
    case 4: {
      // A tone with an offset: long segments, heads of any length.
      const double amplitude = in.ConsumeFloatingPointInRange<double>(0.0, 3.0);
      const double step = in.ConsumeFloatingPointInRange<double>(0.0, 1.0);
      const double offset = in.ConsumeFloatingPointInRange<double>(-1.0, 1.0);
      for (std::size_t i = 0; i < n; ++i)
        samples[i] =
            static_cast<float>(amplitude * (std::sin(step * static_cast<double>(i)) + offset));
      return;
    }
    default:
      std::fill(samples, samples + n, specialValue(in.ConsumeIntegral<std::uint8_t>()));
      return;
  }
}

float fuzzedGain(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      return static_cast<float>(in.ConsumeIntegralInRange<int>(0, 24)) / 24.0f;
    case 1:
      return in.ConsumeProbability<float>();
    case 2:
      return in.ConsumeFloatingPointInRange<float>(-3.0f, 3.0f);
    case 3:
      return std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>());
    default:
      return 1.0f;
  }
}

std::int32_t fuzzedFrames(FuzzedDataProvider& in) {
  static constexpr std::int32_t kSizes[] = {0, 1, 2, 3, 5, 7, 13, 64, 127, 509, 1021, 4093, 8192};
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return kSizes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSizes) - 1)];
    case 1:
      return -in.ConsumeIntegralInRange<std::int32_t>(1, 1 << 30);
    case 2:
      return in.ConsumeIntegralInRange<std::int32_t>(0, 2048);
    default:
      return in.ConsumeIntegralInRange<std::int32_t>(0, 96);
  }
}

State initialState(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return {1.0f, 0.0f};  // what the effect starts from
    case 1:
      // What an earlier block at a Gain of 0..1 may leave.
      return {in.ConsumeFloatingPointInRange<float>(1.0f, qorv::engine::dbToLinear(24.0f)),
              in.ConsumeFloatingPointInRange<float>(-1.0f, 1.0f)};
    case 2:
      return {in.ConsumeFloatingPointInRange<float>(0.0f, 1.0e6f),
              in.ConsumeFloatingPointInRange<float>(-1.0f, 1.0f)};
    default:
      return {std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>()),
              std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>())};
  }
}

// One buffer with guard zones on both sides.
struct Guarded {
  explicit Guarded(std::size_t n) : samples(n + 2 * kGuard, std::bit_cast<float>(kGuardBits)) {}
  float* data() { return samples.data() + kGuard; }
  bool guardsIntact() const {
    auto intact = [](float x) { return bits(x) == kGuardBits; };
    return std::all_of(samples.begin(), samples.begin() + kGuard, intact) &&
           std::all_of(samples.end() - kGuard, samples.end(), intact);
  }
  std::vector<float> samples;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  State state = initialState(in);

  for (int blockNumber = 0; blockNumber < 24 && in.remaining_bytes() > 0; ++blockNumber) {
    const float gain = fuzzedGain(in);
    const float TargetGain = qorv::engine::dbToLinear(static_cast<float>(qorv::gainDbOf(gain)));
    const std::int32_t frames = fuzzedFrames(in);
    const std::size_t n = static_cast<std::size_t>(std::max(frames, 0));

    // Exactly sized: a read before 0 or at sampleFrames is an overflow.
    std::unique_ptr<float[]> input(new float[std::max<std::size_t>(n, 1)]);
    fillSamples(in, input.get(), n);
    const std::vector<float> original(input.get(), input.get() + n);

    Guarded separate(n);
    std::fill(separate.data(), separate.data() + n, std::bit_cast<float>(kUnwrittenBits));
    State separateState = state;
    const bool nullBuffers = n == 0 && in.ConsumeBool();
    qorv::engine::processChannel(nullBuffers ? nullptr : input.get(),
                                 nullBuffers ? nullptr : separate.data(), frames, TargetGain,
                                 separateState.lastSegmentGain, separateState.lastOutputSample);

    Guarded inPlace(n);
    std::copy(original.begin(), original.end(), inPlace.data());
    State inPlaceState = state;
    qorv::engine::processChannel(inPlace.data(), inPlace.data(), frames, TargetGain,
                                 inPlaceState.lastSegmentGain, inPlaceState.lastOutputSample);

    require(sameBits(input.get(), original.data(), n), "the input is only read");
    require(separate.guardsIntact() && inPlace.guardsIntact(),
            "nothing is written outside sampleFrames");

    if (n == 0) {
      require(separateState.lastSegmentGain == 1.0f && inPlaceState.lastSegmentGain == 1.0f,
              "an empty block leaves lastSegmentGain 1.0");
      require(bits(separateState.lastOutputSample) == bits(state.lastOutputSample) &&
                  bits(inPlaceState.lastOutputSample) == bits(state.lastOutputSample),
              "an empty block keeps lastOutputSample");
      state = separateState;
      continue;
    }
    const float* out = separate.data();
    require(sameBits(out, inPlace.data(), n), "in place gives the same output as separate buffers");
    require(separateState == inPlaceState, "in place leaves the same state as separate buffers");
    // A NaN last sample may be carried as it is or as silence.
    if (!std::isnan(out[n - 1]))
      require(bits(separateState.lastOutputSample) == bits(out[n - 1]),
              "lastOutputSample is the block's last output sample");
    for (std::size_t i = 0; i < n; ++i)
      if (std::isnan(original[i])) require(std::isnan(out[i]), "NaN in gives NaN out");

    const bool finiteInput =
        std::all_of(original.begin(), original.end(), [](float x) { return std::isfinite(x); });
    const bool finiteState = std::fabs(state.lastOutputSample) <= kFullScale &&
                             std::isfinite(state.lastSegmentGain) && state.lastSegmentGain >= 0.0f;
    // Whatever the Gain, even one far outside 0..1, finite stays finite (the
    // effect never passes the infinity that dbToLinear gives from about 32).
    if (finiteInput && finiteState && std::isfinite(TargetGain))
      for (std::size_t i = 0; i < n; ++i)
        require(std::isfinite(out[i]), "finite input comes out finite at any Gain");
    if (finiteInput && finiteState && gain >= 0.0f && gain <= 1.0f)
      for (std::size_t i = 0; i < n; ++i)
        require(std::fabs(out[i]) <= kFullScale,
                "finite input at a Gain of 0..1 comes out within full scale");
    state = separateState;
  }
  return 0;
}
