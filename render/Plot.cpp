#include "Plot.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "Utf8.h"

namespace qorv::render {

namespace {

constexpr double kLeft = 64, kRight = 16, kTop = 80, kBottom = 40;
constexpr double kLevelHeight = 112, kGainHeight = 48, kInnerGap = 4, kRowGap = 12;
constexpr double kLoudnessGap = 22, kLoudnessHeight = 150;
constexpr double kLevelTopDb = 3.0, kLevelFloorDb = -48.0;
constexpr double kGainTopDb = 27.0, kGainFloorDb = -12.0;
constexpr double kLoudnessTop = 0.0, kLoudnessFloor = -60.0;
// Below this input peak the gain is not told: the ratio of two silences.
constexpr double kGainFloorLevel = 1e-3;

struct Rgb {
  double r, g, b;
};
constexpr Rgb rgb(std::uint32_t c) {
  return {static_cast<double>((c >> 16) & 0xff) / 255.0,
          static_cast<double>((c >> 8) & 0xff) / 255.0, static_cast<double>(c & 0xff) / 255.0};
}
void colour(cairo_t* cr, std::uint32_t c, double alpha = 1.0) {
  const Rgb x = rgb(c);
  cairo_set_source_rgba(cr, x.r, x.g, x.b, alpha);
}

// write may take fewer bytes than asked, so the loop goes on with the rest. closure points at a
// descriptor that must stay valid until the surface is done; it is not closed here.
cairo_status_t writeToFd(void* closure, const unsigned char* data, unsigned int length) {
  const int fd = *static_cast<int*>(closure);
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
    data += n;
    length -= static_cast<unsigned>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

void text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold = false) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  // Text that is not UTF-8 (a Latin-1 file name) would stop every drawing after it.
  cairo_show_text(cr, validUtf8(s).c_str());
}

// Text ending at x, for the scales left of the panels.
void textLeftOf(cairo_t* cr, double x, double y, const std::string& s, double size) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_move_to(cr, x - e.x_advance, y);
  cairo_show_text(cr, s.c_str());
}

// A tick step of 1, 2 or 5 times a power of ten giving about `target` ticks.
double tickStep(double seconds, int target) {
  const double raw = seconds / target;
  // Written as a negation so that NaN leaves here too.
  if (!(raw > 0.0)) return 1.0;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  // 180 s with a target of 10 gives raw = 18 and p = 10: 1 * 10 is too small, 2 * 10 is enough, so
  // ticks come every 20 s.
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * p >= raw) return m * p;
  }
  return 10.0 * p;
}

double dbOf(double linear) {
  return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

// The larger magnitude of a column; negative when no sample fell in it.
double columnPeak(const Envelope& env, int ch, int col) {
  const float lo = env.lo(ch, col), hi = env.hi(ch, col);
  if (lo > hi) return -1.0;
  return std::max(-static_cast<double>(lo), static_cast<double>(hi));
}

std::string decibels(double db) {
  char b[32];
  std::snprintf(b, sizeof b, "%+.1f", db);
  return b;
}

}  // namespace

double PlotFrame::levelTop(int ch) const {
  return kTop + ch * (kLevelHeight + kInnerGap + kGainHeight + kRowGap);
}
double PlotFrame::levelHeight() const { return kLevelHeight; }
double PlotFrame::levelY(int ch, double db) const {
  return levelTop(ch) + (kLevelTopDb - db) / (kLevelTopDb - kLevelFloorDb) * kLevelHeight;
}
double PlotFrame::gainY(int ch, double db) const {
  return levelTop(ch) + kLevelHeight + kInnerGap +
         (kGainTopDb - db) / (kGainTopDb - kGainFloorDb) * kGainHeight;
}
double PlotFrame::loudnessY(double lufs) const {
  const double top = levelTop(rows) - kRowGap + kLoudnessGap;
  return top + (kLoudnessTop - lufs) / (kLoudnessTop - kLoudnessFloor) * kLoudnessHeight;
}

PlotFrame plotFrame(int channels, int columns) {
  const int rows = std::max(channels, 1);
  PlotFrame f;
  f.rows = rows;
  f.left = static_cast<int>(kLeft);
  f.columns = columns;
  f.width = static_cast<int>(kLeft + columns + kRight);
  f.height = static_cast<int>(kTop + rows * (kLevelHeight + kInnerGap + kGainHeight + kRowGap) -
                              kRowGap + kLoudnessGap + kLoudnessHeight + kBottom);
  return f;
}

PlotKind plotKindFor(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder: out.d/plot has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return PlotKind::None;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "png") return PlotKind::Png;
  if (ext == "svg") return PlotKind::Svg;
  if (ext == "pdf") return PlotKind::Pdf;
  return PlotKind::None;
}

std::string plotExtension(PlotKind kind) {
  switch (kind) {
    case PlotKind::Svg:
      return ".svg";
    case PlotKind::Pdf:
      return ".pdf";
    default:
      return ".png";
  }
}

namespace {

// The steps of writePlot, in order.

// SVG and PDF write to fd through writeToFd; a PNG is drawn in memory and written at the end.
cairo_surface_t* createSurface(PlotKind kind, int* target, int width, int height) {
  switch (kind) {
    case PlotKind::Svg:
      return cairo_svg_surface_create_for_stream(writeToFd, target, width, height);
    case PlotKind::Pdf:
      return cairo_pdf_surface_create_for_stream(writeToFd, target, width, height);
    default:
      return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  }
}

// A white page with the file names and the figures above the rows.
void drawHeading(cairo_t* cr, const PlotData& data) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  text(cr, kLeft, 24, data.title, 15, true);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  text(cr, kLeft, 44, data.subtitle, 12);
}

// One line under the heading: a swatch and a word for each thing drawn.
void drawLegend(cairo_t* cr, const PlotData& data) {
  double x = kLeft;
  const double y = 64;
  auto swatch = [&](std::uint32_t c, const std::string& what, bool line, bool dashed = false) {
    colour(cr, c);
    if (line) {
      cairo_set_line_width(cr, 2.0);
      const double dash[] = {4.0, 2.0};
      cairo_set_dash(cr, dash, dashed ? 2 : 0, 0);
      cairo_move_to(cr, x, y - 4.5);
      cairo_line_to(cr, x + 16, y - 4.5);
      cairo_stroke(cr);
      cairo_set_dash(cr, nullptr, 0, 0);
    } else {
      cairo_rectangle(cr, x, y - 10, 14, 10);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    text(cr, x + 20, y, what, 11);
    cairo_text_extents_t e;
    cairo_text_extents(cr, validUtf8(what).c_str(), &e);
    x += 20 + e.x_advance + 14;
  };
  swatch(plotColour::kInput, "input", false);
  swatch(plotColour::kOutput, "output", false);
  swatch(plotColour::kFullScale, "0 dBFS", true, true);
  if (std::isfinite(data.limitDb))
    swatch(plotColour::kLimit, "limit " + decibels(data.limitDb) + " dBTP", true, true);
  if (std::isfinite(data.ceilingDb))
    swatch(plotColour::kCeiling, "ceiling " + decibels(data.ceilingDb), true, true);
  if (std::isfinite(data.limitDb)) swatch(plotColour::kOver, "true peak over", false);
  swatch(plotColour::kGain, "gain applied", true);
  swatch(plotColour::kShortTerm, "short-term", true);
  swatch(plotColour::kMomentary, "momentary", false);
  if (std::isfinite(data.targetLufs)) swatch(plotColour::kTarget, "target", true, true);
}

void horizontal(cairo_t* cr, double y, int columns) {
  cairo_move_to(cr, kLeft, std::floor(y) + 0.5);
  cairo_line_to(cr, kLeft + columns, std::floor(y) + 0.5);
}

// Filled from the foot of the panel to each column's peak.
void drawPeaks(cairo_t* cr, const Envelope& env, int ch, const PlotFrame& f) {
  const double foot = f.levelTop(ch) + kLevelHeight;
  for (int col = 0; col < env.columns(); ++col) {
    const double peak = columnPeak(env, ch, col);
    if (peak < 0.0) continue;
    const double db = std::clamp(dbOf(peak), kLevelFloorDb, kLevelTopDb);
    const double top = f.levelY(ch, db);
    // At least one pixel tall, so silence still shows.
    cairo_rectangle(cr, kLeft + col, std::min(top, foot - 1.0), 1.0, std::max(foot - top, 1.0));
  }
  cairo_fill(cr);
}

// Columns where the output's true peak exceeds the limit: a faint wash over
// the panel and a solid mark along its top, so that they show at a glance.
int drawOverMarks(cairo_t* cr, const PlotData& data, int ch, const PlotFrame& f) {
  if (!std::isfinite(data.limitDb) || ch >= data.outputTruePeak.channels()) return 0;
  const double limit = std::pow(10.0, data.limitDb / 20.0);
  const int columns = data.outputTruePeak.columns().count;
  const double top = f.levelTop(ch);
  int over = 0;
  for (int col = 0; col < columns && col < f.columns; ++col) {
    if (!(data.outputTruePeak.at(ch, col) > limit)) continue;
    ++over;
    colour(cr, plotColour::kOver, 0.12);
    cairo_rectangle(cr, kLeft + col, top, 1.0, kLevelHeight);
    cairo_fill(cr);
    colour(cr, plotColour::kOver);
    cairo_rectangle(cr, kLeft + col, top, 1.0, 7.0);
    cairo_fill(cr);
  }
  return over;
}

// The decibel grid, then full scale, the limit and the ceiling over the signals.
void drawLevelLines(cairo_t* cr, const PlotData& data, int ch, const PlotFrame& f) {
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.12);
  for (double db : {-6.0, -12.0, -24.0, -36.0}) horizontal(cr, f.levelY(ch, db), f.columns);
  cairo_stroke(cr);
  const double dash[] = {6.0, 3.0};
  auto level = [&](double db, std::uint32_t c, double offset) {
    colour(cr, c);
    cairo_set_dash(cr, dash, 2, offset);
    horizontal(cr, f.levelY(ch, db), f.columns);
    cairo_stroke(cr);
  };
  level(0.0, plotColour::kFullScale, 0);
  if (std::isfinite(data.ceilingDb)) level(data.ceilingDb, plotColour::kCeiling, 4.5);
  if (std::isfinite(data.limitDb)) level(data.limitDb, plotColour::kLimit, 0);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
  for (double db : {0.0, -12.0, -24.0, -36.0})
    textLeftOf(cr, kLeft - 4, f.levelY(ch, db) + 4, db == 0.0 ? "0 dB" : decibels(db).substr(0, 3),
               10);
}

// The output's level over the input's, per column.
void drawGain(cairo_t* cr, const PlotData& data, int ch, const PlotFrame& f) {
  const double top = f.gainY(ch, kGainTopDb);
  cairo_set_source_rgb(cr, 0.95, 0.97, 0.95);
  cairo_rectangle(cr, kLeft, top, f.columns, kGainHeight);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.15);
  for (double db : {0.0, 12.0, 24.0}) horizontal(cr, f.gainY(ch, db), f.columns);
  cairo_stroke(cr);
  // The gain asked for, dotted.
  const double dots[] = {1.0, 3.0};
  cairo_set_dash(cr, dots, 2, 0);
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.5);
  horizontal(cr, f.gainY(ch, std::clamp<double>(data.gainDb, kGainFloorDb, kGainTopDb)), f.columns);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  if (ch < data.input.channels() && ch < data.output.channels()) {
    colour(cr, plotColour::kGain);
    cairo_set_line_width(cr, 2.0);
    bool drawing = false;
    for (int col = 0; col < data.input.columns() && col < data.output.columns(); ++col) {
      const double in = columnPeak(data.input, ch, col), out = columnPeak(data.output, ch, col);
      if (in < kGainFloorLevel || !(out > 0.0)) {
        drawing = false;
        continue;
      }
      const double y = f.gainY(ch, std::clamp(dbOf(out / in), kGainFloorDb, kGainTopDb));
      if (drawing) {
        cairo_line_to(cr, kLeft + col + 0.5, y);
      } else {
        cairo_move_to(cr, kLeft + col + 0.5, y);
        cairo_line_to(cr, kLeft + col + 1.0, y);  // a lone column still shows
      }
      drawing = true;
    }
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
  for (double db : {0.0, 12.0, 24.0})
    textLeftOf(cr, kLeft - 4, f.gainY(ch, db) + 4,
               db == 0.0 ? "0" : "+" + std::to_string(static_cast<int>(db)), 10);
  textLeftOf(cr, kLeft - 24, top + kGainHeight / 2 + 4, "gain", 10);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, kLeft + 0.5, top + 0.5, f.columns - 1, kGainHeight - 1);
  cairo_stroke(cr);
}

// The channel's name (its number when unnamed) and its largest true peak, inside the panel.
void drawRowLabels(cairo_t* cr, const PlotData& data, int ch, int over, const PlotFrame& f) {
  const double top = f.levelTop(ch);
  const std::string name = ch < static_cast<int>(data.channelNames.size())
                               ? data.channelNames[static_cast<std::size_t>(ch)]
                               : std::to_string(ch + 1);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
  cairo_rectangle(cr, kLeft + 4, top + 9, 40, 20);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  text(cr, kLeft + 8, top + 24, name, 14, true);
  if (ch >= data.outputTruePeak.channels()) return;
  double peak = 0.0;
  for (int col = 0; col < data.outputTruePeak.columns().count; ++col)
    peak = std::max(peak, data.outputTruePeak.at(ch, col));
  if (!(peak > 0.0)) return;
  std::string line = "true peak out " + decibels(dbOf(peak)) + " dBTP";
  if (over > 0) line += ", over the limit in " + std::to_string(over) + " columns";
  if (over > 0)
    colour(cr, plotColour::kOver);
  else
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  cairo_text_extents_t e;
  cairo_text_extents(cr, line.c_str(), &e);
  cairo_move_to(cr, kLeft + f.columns - 6 - e.x_advance, top + 22);
  cairo_show_text(cr, line.c_str());
}

void drawRow(cairo_t* cr, const PlotData& data, int ch, const PlotFrame& f) {
  const double top = f.levelTop(ch);
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
  cairo_rectangle(cr, kLeft, top, f.columns, kLevelHeight);
  cairo_fill(cr);
  const int over = drawOverMarks(cr, data, ch, f);
  // The output first: it is usually the larger, and the input stays visible inside it.
  if (ch < data.output.channels()) {
    colour(cr, plotColour::kOutput);
    drawPeaks(cr, data.output, ch, f);
  }
  if (ch < data.input.channels()) {
    colour(cr, plotColour::kInput);
    drawPeaks(cr, data.input, ch, f);
  }
  drawLevelLines(cr, data, ch, f);
  drawRowLabels(cr, data, ch, over, f);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, kLeft + 0.5, top + 0.5, f.columns - 1, kLevelHeight - 1);
  cairo_stroke(cr);
  drawGain(cr, data, ch, f);
}

// A trace as a line, broken where it has no value.
void drawLine(cairo_t* cr, const LoudnessTrace& trace, const PlotFrame& f) {
  bool drawing = false;
  for (int col = 0; col < trace.columns().count && col < f.columns; ++col) {
    const double v = trace.shortTerm(col);
    if (std::isnan(v)) {
      drawing = false;
      continue;
    }
    const double y = f.loudnessY(std::clamp(v, kLoudnessFloor, kLoudnessTop));
    if (drawing) {
      cairo_line_to(cr, kLeft + col + 0.5, y);
    } else {
      cairo_move_to(cr, kLeft + col + 0.5, y);
      cairo_line_to(cr, kLeft + col + 1.0, y);
    }
    drawing = true;
  }
  cairo_stroke(cr);
}

// The output's momentary range as a band, its short-term loudness as a line
// (the input's thinner), and the target.
void drawLoudness(cairo_t* cr, const PlotData& data, const PlotFrame& f) {
  const double top = f.loudnessY(kLoudnessTop);
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.99);
  cairo_rectangle(cr, kLeft, top, f.columns, kLoudnessHeight);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.12);
  for (double l = kLoudnessTop - 6; l > kLoudnessFloor; l -= 6)
    horizontal(cr, f.loudnessY(l), f.columns);
  cairo_stroke(cr);
  const LoudnessTrace& out = data.outputLoudness;
  bool any = false;
  colour(cr, plotColour::kMomentary);
  for (int col = 0; col < out.columns().count && col < f.columns; ++col) {
    const double lo = out.momentaryLow(col), hi = out.momentaryHigh(col);
    if (std::isnan(lo) || std::isnan(hi)) continue;
    any = true;
    const double y0 = f.loudnessY(std::clamp(hi, kLoudnessFloor, kLoudnessTop));
    const double y1 = f.loudnessY(std::clamp(lo, kLoudnessFloor, kLoudnessTop));
    cairo_rectangle(cr, kLeft + col, y0, 1.0, std::max(y1 - y0, 1.0));
  }
  cairo_fill(cr);
  colour(cr, plotColour::kInput, 0.8);
  cairo_set_line_width(cr, 1.0);
  drawLine(cr, data.inputLoudness, f);
  colour(cr, plotColour::kShortTerm);
  cairo_set_line_width(cr, 2.0);
  drawLine(cr, out, f);
  if (std::isfinite(data.targetLufs)) {
    const double dash[] = {6.0, 3.0};
    colour(cr, plotColour::kTarget);
    cairo_set_line_width(cr, 1.0);
    cairo_set_dash(cr, dash, 2, 0);
    horizontal(cr, f.loudnessY(std::clamp(data.targetLufs, kLoudnessFloor, kLoudnessTop)),
               f.columns);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
  for (double l = kLoudnessTop; l >= kLoudnessFloor; l -= 12)
    textLeftOf(cr, kLeft - 4, f.loudnessY(l) + 4, std::to_string(static_cast<int>(l)), 10);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  text(cr, kLeft + 8, top + kLoudnessHeight - 8, any ? "loudness (LUFS)" : "loudness: not measured",
       12, true);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_rectangle(cr, kLeft + 0.5, top + 0.5, f.columns - 1, kLoudnessHeight - 1);
  cairo_stroke(cr);
}

// Under the loudness panel, with faint lines up through every panel; none
// when the length or rate is unknown.
void drawTimeAxis(cairo_t* cr, const PlotData& data, const PlotFrame& f) {
  const double seconds =
      data.sampleRate > 0 ? static_cast<double>(data.frames) / data.sampleRate : 0.0;
  if (!(seconds > 0.0)) return;
  const double axisY = f.loudnessY(kLoudnessFloor);
  // Minutes and seconds on a file longer than two minutes, ticks on whole steps of them.
  const bool clock = seconds > 120.0;
  double step = tickStep(seconds, 10);
  if (clock) step = std::max(30.0, std::ceil(step / 30.0) * 30.0);
  for (double t = 0.0; t <= seconds + 1e-9; t += step) {
    const double x = std::round(kLeft + t / seconds * f.columns) + 0.5;
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.06);
    cairo_move_to(cr, x, kTop);
    cairo_line_to(cr, x, axisY);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_move_to(cr, x, axisY);
    cairo_line_to(cr, x, axisY + 5);
    cairo_stroke(cr);
    char label[32];
    if (clock)
      std::snprintf(label, sizeof label, "%d:%02d", static_cast<int>(t) / 60,
                    static_cast<int>(t) % 60);
    else
      std::snprintf(label, sizeof label, step < 1.0 ? "%.1f s" : "%.0f s", t);
    text(cr, std::min(x - 10, kLeft + f.columns - 24), axisY + 18, label, 10);
  }
}

// Ends the drawing and writes what is not written yet. A drawing error leaves
// the rest of the picture blank; it is a failure, not a picture.
cairo_status_t finishPicture(cairo_t* cr, cairo_surface_t* surface, PlotKind kind, int* target) {
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (kind == PlotKind::Svg || kind == PlotKind::Pdf) {
    // The vector surfaces write as they finish.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  } else if (status == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    status = cairo_surface_write_to_png_stream(surface, writeToFd, target);
  }
  cairo_surface_destroy(surface);
  return status;
}

}  // namespace

bool writePlot(int fd, const PlotData& data, std::string& error) {
  // Files rendered in parallel finish at their own times; cairo's toy text
  // shares its font and glyph caches between threads, so one picture is
  // drawn at a time (a few milliseconds each, once per file).
  static std::mutex drawing;
  const std::lock_guard<std::mutex> one(drawing);
  const PlotFrame f = plotFrame(data.input.channels(), data.input.columns());
  int target = fd;  // the stream callback's closure, read until the surface is done
  cairo_surface_t* surface = createSurface(data.kind, &target, f.width, f.height);
  cairo_t* cr = cairo_create(surface);
  drawHeading(cr, data);
  drawLegend(cr, data);
  for (int ch = 0; ch < std::max(data.input.channels(), 1); ++ch) drawRow(cr, data, ch, f);
  drawLoudness(cr, data, f);
  drawTimeAxis(cr, data, f);
  const cairo_status_t status = finishPicture(cr, surface, data.kind, &target);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = std::string("cannot write the plot (") + cairo_status_to_string(status) + ")";
    return false;
  }
  return true;
}

void releasePlotResources() {
  // Cairo lets go of its cached fonts first, as they may still refer to fontconfig data that
  // FcFini frees. No cairo object may be alive and no thread drawing at this point.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace qorv::render
