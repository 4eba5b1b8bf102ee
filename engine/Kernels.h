// The per-sample loops of the body and the head. Each gives exactly the bits
// of the literal steps (see Exact.h); vector instructions are used only for
// IEEE operations that round the same way lane by lane.
#pragma once

#include <cstdint>

#include "Exact.h"

namespace qorv::engine::kernel {

namespace detail {
void constantGainLong(const float* x, float* out, std::int32_t from, std::int32_t to,
                      float gain) noexcept;
void risingRampLong(const float* x, float* out, std::int32_t from, std::int32_t to,
                    std::int64_t base, std::int64_t span, float p0, float p1, bool raise,
                    float floor) noexcept;
void fallingRampLong(float* out, std::int32_t from, std::int32_t to, std::int64_t base,
                     std::int64_t span, float p0, float p1) noexcept;
// Ramps of this many samples or fewer run here, without the vector set-up.
constexpr std::int32_t kShort = 3;
inline bool shortRamp(std::int32_t count, std::int64_t span, float p0, float p1) noexcept {
  return count <= kShort && span <= exact::kExactInFloat && exact::plainGains(p0, p1);
}
}  // namespace detail

// output[k] := clip(x[k], -1, 1) * gain for k in from .. to - 1.
inline void constantGain(const float* x, float* out, std::int32_t from, std::int32_t to,
                         float gain) noexcept {
  if (to - from > detail::kShort) return detail::constantGainLong(x, out, from, to, gain);
  for (std::int32_t k = from; k < to; ++k) out[k] = exact::clipUnit(x[k]) * gain;
}

// The rising ramp: for k in from .. to - 1 the gain
// hermite(clip(t, 0, 1), p0, 0, p1, 0) at t = (k - base + 1) / span, raised
// to floor where floor is larger (when raise is set), times clip(x[k], -1, 1).
inline void risingRamp(const float* x, float* out, std::int32_t from, std::int32_t to,
                       std::int64_t base, std::int64_t span, float p0, float p1, bool raise,
                       float floor) noexcept {
  if (!detail::shortRamp(to - from, span, p0, p1))
    return detail::risingRampLong(x, out, from, to, base, span, p0, p1, raise, floor);
  const float spanF = static_cast<float>(span);
  for (std::int32_t k = from; k < to; ++k) {
    float g = exact::ramp(exact::clipPosition(static_cast<float>(k - base + 1) / spanF), p0, p1);
    if (raise && floor > g) g = floor;
    out[k] = exact::clipUnit(x[k]) * g;
  }
}

// The falling-gain ramp over output already written, for j in from .. to:
// output[j] := output[j] * g / p0 with g = hermite(clip(t, 0, 1), p0, 0, p1, 0)
// at t = (j - base + 1) / span.
inline void fallingRamp(float* out, std::int32_t from, std::int32_t to, std::int64_t base,
                        std::int64_t span, float p0, float p1) noexcept {
  if (!detail::shortRamp(to - from + 1, span, p0, p1))
    return detail::fallingRampLong(out, from, to, base, span, p0, p1);
  const float spanF = static_cast<float>(span);
  for (std::int32_t j = from; j <= to; ++j) {
    const float g =
        exact::ramp(exact::clipPosition(static_cast<float>(j - base + 1) / spanF), p0, p1);
    out[j] = static_cast<float>(static_cast<double>(out[j]) * static_cast<double>(g) /
                                static_cast<double>(p0));
  }
}

// The head's ramp: out[j] := clip(x[j], -1, 1) * hermite(j / F, p0, 0, p1, 0)
// for j in 0 .. F - 1 (positions not clipped), for exact::plainGains(p0, p1)
// and F <= 2^24. Returns the largest magnitude written, NaNs passed over.
float headRamp(const float* x, float* out, std::int32_t F, float p0, float p1) noexcept;

// The first index in from .. to - 1 where |clip(x[k], -1, 1) * gain| (the
// float product) is not below 1.0, or to; a NaN never is. With out (not
// the input's memory) it also writes that product to out[k], from from up
// to somewhat beyond the index found, within to.
std::int32_t firstFullScale(const float* x, float* out, std::int32_t from, std::int32_t to,
                            float gain) noexcept;

}  // namespace qorv::engine::kernel
