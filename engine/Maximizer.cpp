#include "Maximizer.h"

namespace qorv {

// Placeholder until the maximizer lands: the output is left untouched.
void processChannel(const float*, float*, std::int32_t, float, float& lastSegmentGain,
                    float&) noexcept {
  lastSegmentGain = 1.0f;
}

}  // namespace qorv
