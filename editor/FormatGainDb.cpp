#include "FormatGainDb.h"

#include <cstdio>

#include "GainDb.h"

namespace qorv::editor {

void formatGainDb(float value, char* text) {
  // "-2147483648 dB" is the longest text.
  constexpr std::size_t kLongest = 15;
  std::snprintf(text, kLongest, "%d dB", static_cast<int>(gainDbOf(value)));
}

}  // namespace qorv::editor
