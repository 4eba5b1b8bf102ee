// Largest magnitudes for meters: of a run of samples, of a run as it is
// copied (one pass over memory that is read anyway), and where a run first
// reaches a level. A maximum is exact whatever the lanes, so every code path
// gives the same value.
#pragma once

#include <cstdint>

namespace qorv::engine::peaks {

// The largest |x[i]| for i < n (0 when n is 0).
float largest(const float* x, std::int32_t n) noexcept;

// to[i] := from[i] for i < n (the two apart), and the largest |from[i]|.
float copied(const float* from, float* to, std::int32_t n) noexcept;

// The first i in from .. to - 1 with |x[i]| ≥ level; to when none is.
std::int32_t firstAtLeast(const float* x, std::int32_t from, std::int32_t to, float level) noexcept;

// A run cut into pieces: the first `first` frames (≥ 1), then every
// `stretch` frames.
struct Cuts {
  std::int32_t first = 1;
  std::int32_t stretch = 1;
  // The piece of frame i (≥ 0) and the frame after it.
  std::int32_t piece(std::int32_t i) const noexcept {
    return i < first ? 0 : 1 + (i - first) / stretch;
  }
  std::int32_t end(std::int32_t piece) const noexcept { return first + piece * stretch; }
  std::int32_t begin(std::int32_t piece) const noexcept { return piece == 0 ? 0 : end(piece - 1); }
};

// Frames at .. at + n − 1 of a run cut by cuts, copied from `from` to `to`
// (the two apart), into peaks[piece] the largest magnitude of each piece so
// far: a piece that begins among them is set, one begun before is raised.
// silence: the same for frames of silence, written by the caller.
void silence(std::int32_t n, std::int32_t at, const Cuts& cuts, float* peaks) noexcept;
void copyRaising(const float* from, float* to, std::int32_t n, std::int32_t at, const Cuts& cuts,
                 float* peaks) noexcept;

}  // namespace qorv::engine::peaks
