// The read-out's text: Gain in whole decibels.
#pragma once

namespace qorv::editor {

// Writes "%d dB" of the whole-decibel rule, at most 15 characters with the
// terminator; the read-out passes a buffer of 256.
void formatGainDb(float value, char* text);

}  // namespace qorv::editor
