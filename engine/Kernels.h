// The per-sample loops of the body and the head. Each gives exactly the bits
// of the literal steps (see Exact.h); vector instructions are used only for
// IEEE operations that round the same way lane by lane.
#pragma once

#include <cstdint>

namespace qorv::kernel {

// output[k] := clip(x[k], -1, 1) * gain for k in from .. to - 1.
void constantGain(const float* x, float* out, std::int32_t from, std::int32_t to,
                  float gain) noexcept;

// The rising ramp: for k in from .. to - 1 the gain
// hermite(clip(t, 0, 1), p0, 0, p1, 0) at t = (k - base + 1) / span, raised
// to floor where floor is larger (when raise is set), times clip(x[k], -1, 1).
void risingRamp(const float* x, float* out, std::int32_t from, std::int32_t to, std::int64_t base,
                std::int64_t span, float p0, float p1, bool raise, float floor) noexcept;

// The falling-gain ramp over output already written, for j in from .. to:
// output[j] := output[j] * g / p0 with g = hermite(clip(t, 0, 1), p0, 0, p1, 0)
// at t = (j - base + 1) / span.
void fallingRamp(float* out, std::int32_t from, std::int32_t to, std::int64_t base,
                 std::int64_t span, float p0, float p1) noexcept;

// The head's ramp: out[j] := clip(x[j], -1, 1) * hermite(j / F, p0, 0, p1, 0)
// for j in 0 .. F - 1 (positions not clipped), for exact::plainGains(p0, p1)
// and F <= 2^24. Returns the largest magnitude written, NaNs passed over.
float headRamp(const float* x, float* out, std::int32_t F, float p0, float p1) noexcept;

}  // namespace qorv::kernel
