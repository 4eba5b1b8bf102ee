#include "Trace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qorv::render {
namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

Columns::Columns(int count_, std::int64_t totalFrames)
    : count(count_), total(std::max<std::int64_t>(totalFrames, 1)) {}

int Columns::of(std::int64_t frame) const {
  return static_cast<int>(std::clamp<std::int64_t>(frame * count / total, 0, count - 1));
}

std::int64_t Columns::end(int col) const {
  // The smallest frame f with f * count / total > col.
  return ((static_cast<std::int64_t>(col) + 1) * total + count - 1) / count;
}

TruePeakTrace::TruePeakTrace(int channels, Columns columns)
    : channels_(channels),
      columns_(columns),
      peaks_(static_cast<std::size_t>(channels) * static_cast<std::size_t>(columns.count), 0.0) {}

void TruePeakTrace::note(int ch, int col, double truePeak) {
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
