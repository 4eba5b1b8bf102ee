// Level helpers of the engine. Values are 32-bit floats rounded at every
// store; constants and intermediate arithmetic are double precision.
#pragma once

namespace qorv {

float dbToLinear(float x) noexcept;
float clip(float x, float lo, float hi) noexcept;
float hermite(float t, float p0, float m0, float p1, float m1) noexcept;

}  // namespace qorv
