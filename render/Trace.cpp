/*
 * Turns a stream of frames into fixed-size per-column extremes. Columns maps a frame to its column
 * by integer division, and Envelope::add does the same arithmetic itself so that it can handle a
 * column's samples as one run. The true-peak and loudness traces keep a Columns of their own.
 * Stored values only ever widen, so a column may be filled over several calls.
 */
#include "Trace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qorv::render {
namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// A total of at least 1 keeps the division in of() defined for an empty file.
Columns::Columns(int count_, std::int64_t totalFrames)
    : count(count_), total(std::max<std::int64_t>(totalFrames, 1)) {}

// Needs count of at least 1, as clamp requires its low bound not to exceed its high one. With 4
// columns over 10 frames, frame 2 gives 8 / 10 = 0 and frame 3 gives 12 / 10 = 1, so end(0) is 3.
// Frames past the total land in the last column.
int Columns::of(std::int64_t frame) const {
  return static_cast<int>(std::clamp<std::int64_t>(frame * count / total, 0, count - 1));
}

std::int64_t Columns::end(int col) const {
  // The smallest frame f with f * count / total > col.
  return ((static_cast<std::int64_t>(col) + 1) * total + count - 1) / count;
}

// The infinities let the first sample replace both; hi_ takes its size from lo_, which must stay
// declared first.
Envelope::Envelope(int channels, int columns, std::int64_t totalFrames)
    : channels_(channels),
      columns_(columns),
      total_(std::max<std::int64_t>(totalFrames, 1)),
      lo_(static_cast<std::size_t>(channels) * static_cast<std::size_t>(columns),
          std::numeric_limits<float>::infinity()),
      hi_(lo_.size(), -std::numeric_limits<float>::infinity()) {}

void Envelope::add(int ch, std::int64_t first, const float* samples, std::int64_t count) {
  if (columns_ == 0) return;
  std::int64_t i = 0;
  while (i < count) {
    const std::int64_t frame = first + i;
    const int col =
        static_cast<int>(std::min<std::int64_t>(frame * columns_ / total_, columns_ - 1));
    // First frame of the next column: the run up to it shares this column.
    const std::int64_t next = ((col + 1) * total_ + columns_ - 1) / columns_;
    // The last column takes all that remains, even frames beyond the expected total.
    const std::int64_t end = col == columns_ - 1 ? count : std::min(count, next - first);
    // Eight running minima and maxima, which the compiler takes side by
    // side; x < lo is false for NaN, so a NaN sample leaves them as they were.
    constexpr int kWays = 8;
    float lo[kWays], hi[kWays];
    // Every lane starts from the stored extremes, so a column split between calls keeps its
    // earlier ones.
    std::fill_n(lo, kWays, lo_[index(ch, col)]);
    std::fill_n(hi, kWays, hi_[index(ch, col)]);
    for (; i + kWays <= end; i += kWays) {
      for (int k = 0; k < kWays; ++k) {
        const float x = samples[i + k];
        lo[k] = x < lo[k] ? x : lo[k];
        hi[k] = x > hi[k] ? x : hi[k];
      }
    }
    for (; i < end; ++i) {
      const float x = samples[i];
      lo[0] = x < lo[0] ? x : lo[0];
      hi[0] = x > hi[0] ? x : hi[0];
    }
    for (int k = 1; k < kWays; ++k) {
      lo[0] = std::min(lo[0], lo[k]);
      hi[0] = std::max(hi[0], hi[k]);
    }
    lo_[index(ch, col)] = lo[0];
    hi_[index(ch, col)] = hi[0];
  }
}

TruePeakTrace::TruePeakTrace(int channels, Columns columns)
    : channels_(channels),
      columns_(columns),
      peaks_(static_cast<std::size_t>(channels) * static_cast<std::size_t>(columns.count), 0.0) {}

void TruePeakTrace::note(int ch, int col, double truePeak) {
  // Written as a negated comparison so that NaN is rejected along with zero.
  if (ch < 0 || ch >= channels_ || col < 0 || col >= columns_.count || !(truePeak > 0.0)) return;
  double& p = peaks_[static_cast<std::size_t>(ch) * static_cast<std::size_t>(columns_.count) +
                     static_cast<std::size_t>(col)];
  p = std::max(p, truePeak);
}

double TruePeakTrace::at(int ch, int col) const {
  if (ch < 0 || ch >= channels_ || col < 0 || col >= columns_.count) return 0.0;
  return peaks_[static_cast<std::size_t>(ch) * static_cast<std::size_t>(columns_.count) +
                static_cast<std::size_t>(col)];
}

LoudnessTrace::LoudnessTrace(Columns columns)
    : columns_(columns),
      momentaryLo_(static_cast<std::size_t>(columns.count), kNaN),
      momentaryHi_(momentaryLo_.size(), kNaN),
      shortTerm_(momentaryLo_.size(), kNaN) {}

void LoudnessTrace::add(std::int64_t begin, std::int64_t end, double momentary, double shortTerm) {
  if (columns_.count == 0 || end <= begin) return;
  // `end` is exclusive: with 4 columns over 10 frames, a step over [2, 6) fills columns 0 to 2.
  const int last = columns_.of(end - 1);
  for (int c = columns_.of(begin); c <= last; ++c) {
    const auto col = static_cast<std::size_t>(c);
    // NaN compares false: the first value of a column replaces it.
    if (!std::isnan(momentary)) {
      if (!(momentaryLo_[col] <= momentary)) momentaryLo_[col] = momentary;
      if (!(momentaryHi_[col] >= momentary)) momentaryHi_[col] = momentary;
    }
    if (!std::isnan(shortTerm) && !(shortTerm_[col] >= shortTerm)) shortTerm_[col] = shortTerm;
  }
}

}  // namespace qorv::render
