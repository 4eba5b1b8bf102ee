// The --plot picture: per channel, the min/max envelope of input and output
// with the full-scale lines. Plot.cpp is the only place that knows cairo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorv::render {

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

enum class PlotKind { None, Png, Svg, Pdf };

// From the name's extension (.png, .svg, .pdf, any case); None for the rest.
PlotKind plotKindFor(const std::string& path);
// ".png", ".svg" or ".pdf".
std::string plotExtension(PlotKind kind);

struct PlotData {
  std::string title;     // the file names
  std::string subtitle;  // gain, rate, length, loudness
  std::vector<std::string> channelNames;
  Envelope input, output;
  std::int64_t frames = 0;
  int sampleRate = 0;
  PlotKind kind = PlotKind::Png;
};

// Picture width in columns of the envelope (plus margins).
constexpr int kPlotColumns = 1000;

// Writes the picture to fd (not closed), as data.kind says. False and a message on failure.
bool writePlot(int fd, const PlotData& data, std::string& error);

// Drops cairo's and fontconfig's process-wide caches, so that a leak checker
// sees only real leaks. Call once at exit, after every plot is written.
void releasePlotResources();

}  // namespace qorv::render
