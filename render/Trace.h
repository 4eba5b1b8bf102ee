// Figures over time for the plot, gathered while a file is rendered and
// kept per picture column, so that their memory does not grow with the
// file's length: each channel's smallest and largest sample and true peak,
// and the momentary and short-term loudness.
#pragma once

#include <cstdint>
#include <vector>

namespace qorv::render {

// Picture columns spread over a file's frames: frame f falls in column
// f * count / total, as Envelope spreads them.
struct Columns {
  int count = 0;
  std::int64_t total = 1;
  Columns() = default;
  Columns(int count_, std::int64_t totalFrames);
  int of(std::int64_t frame) const;
  // The first frame of the column after col.
  std::int64_t end(int col) const;
};

// Smallest and largest sample of each picture column, per channel.
class Envelope {
 public:
  Envelope() = default;
  Envelope(int channels, int columns, std::int64_t totalFrames);

  // samples[0 … count) of channel ch, the first of them being frame `first`.
  void add(int ch, std::int64_t first, const float* samples, std::int64_t count);

  int channels() const { return channels_; }
  int columns() const { return columns_; }
  // lo > hi: no sample fell in this column.
  float lo(int ch, int col) const { return lo_[index(ch, col)]; }
  float hi(int ch, int col) const { return hi_[index(ch, col)]; }

 private:
  std::size_t index(int ch, int col) const {
    return static_cast<std::size_t>(ch) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(col);
  }
  int channels_ = 0, columns_ = 0;
  std::int64_t total_ = 0;
  std::vector<float> lo_, hi_;
};

// The largest true peak (linear) of each channel in each column.
class TruePeakTrace {
 public:
  TruePeakTrace() = default;
  TruePeakTrace(int channels, Columns columns);
  const Columns& columns() const { return columns_; }
  int channels() const { return channels_; }
  // A true peak measured over frames within column col.
  void note(int ch, int col, double truePeak);
  // 0 where nothing was measured.
  double at(int ch, int col) const;

 private:
  int channels_ = 0;
  Columns columns_;
  std::vector<double> peaks_;
};

// The programme's momentary (400 ms) and short-term (3 s) loudness in LUFS,
// as libebur128 updates them every 100 ms: per column, the range of the
// momentary values and the largest short-term one. NaN where none fell.
class LoudnessTrace {
 public:
  LoudnessTrace() = default;
  explicit LoudnessTrace(Columns columns);
  const Columns& columns() const { return columns_; }
  // The values of the 100 ms step over frames [begin, end), which may span
  // several columns or share one with other steps; NaN for a window not yet full.
  void add(std::int64_t begin, std::int64_t end, double momentary, double shortTerm);
  double momentaryLow(int col) const { return momentaryLo_[static_cast<std::size_t>(col)]; }
  double momentaryHigh(int col) const { return momentaryHi_[static_cast<std::size_t>(col)]; }
  double shortTerm(int col) const { return shortTerm_[static_cast<std::size_t>(col)]; }

 private:
  Columns columns_;
  std::vector<double> momentaryLo_, momentaryHi_, shortTerm_;
};

}  // namespace qorv::render
