// Level helpers of the engine. Values are 32-bit floats rounded at every
// store; constants and intermediate arithmetic are double precision.
#pragma once

namespace qorv::engine {

// 10^(x/20) through the double-precision power function, as glibc's rounds
// it; whole decibels from -89 to 770 from a table of its results (DbTable.h),
// the same on every platform. 0.0 at or below -90 dB and for NaN.
float dbToLinear(float x) noexcept;

// x limited to lo .. hi (lo <= hi) by the branch-free half-sum form, with
// its rounding steps; exactly lo or hi at and beyond the bounds.
float clip(float x, float lo, float hi) noexcept;

// The cubic Hermite curve from p0 (slope m0) at t = 0 to p1 (slope m1) at
// t = 1, evaluated in double precision.
float hermite(float t, float p0, float m0, float p1, float m1) noexcept;

}  // namespace qorv::engine
