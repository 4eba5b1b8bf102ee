// The --plot picture: per channel, the peak level of input and output on a
// decibel scale with the full-scale and limit lines and marks where the
// output's true peak goes over the limit, and below it the gain applied; at
// the foot, the momentary and short-term loudness with the target. Plot.cpp
// is the only place that knows cairo.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Trace.h"

namespace qorv::render {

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
  TruePeakTrace outputTruePeak;
  LoudnessTrace inputLoudness, outputLoudness;
  std::int64_t frames = 0;
  int sampleRate = 0;
  int gainDb = 0;  // as set; the gain strips show what was applied
  // NaN where there is none: the true-peak limit (its line, and the marks
  // where the output goes over it), the plug-in's ceiling, the target.
  double limitDb = std::numeric_limits<double>::quiet_NaN();
  double ceilingDb = std::numeric_limits<double>::quiet_NaN();
  double targetLufs = std::numeric_limits<double>::quiet_NaN();
  PlotKind kind = PlotKind::Png;
};

// Picture width in columns of the envelope (plus margins).
constexpr int kPlotColumns = 1000;

// Where the picture puts things, in pixels from its top left corner.
struct PlotFrame {
  int width = 0, height = 0;
  int left = 0;  // x of column 0
  int columns = 0;
  int rows = 0;  // one per channel
  // Row ch: its level panel (dBFS, +3 at the top to -48 at the foot) and its
  // gain strip (dB, +27 to -12); the loudness panel (LUFS, 0 to -60) below all.
  double levelTop(int ch) const;
  double levelHeight() const;
  double levelY(int ch, double db) const;
  double gainY(int ch, double db) const;
  double loudnessY(double lufs) const;
};
PlotFrame plotFrame(int channels, int columns);

// The colours of what is drawn, as 0xRRGGBB.
namespace plotColour {
constexpr std::uint32_t kInput = 0x38548c, kOutput = 0xf59940, kFullScale = 0xcc0000,
                        kLimit = 0xb0009a, kCeiling = 0x008c5a, kOver = 0xe60000, kGain = 0x1a8c33,
                        kShortTerm = 0x662699, kMomentary = 0xc8b4e6, kTarget = 0x009950;
}  // namespace plotColour

// Writes the picture to fd (not closed), as data.kind says. False and a message on failure.
bool writePlot(int fd, const PlotData& data, std::string& error);

// Drops cairo's and fontconfig's process-wide caches, so that a leak checker
// sees only real leaks. Call once at exit, after every plot is written.
void releasePlotResources();

}  // namespace qorv::render
