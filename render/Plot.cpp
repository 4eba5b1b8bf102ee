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

#include "Utf8.h"

namespace qorv::render {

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
    const std::int64_t end = col == columns_ - 1 ? count : std::min(count, next - first);
    float lo = lo_[index(ch, col)], hi = hi_[index(ch, col)];
    for (; i < end; ++i) {
      const float x = samples[i];
      if (std::isnan(x)) continue;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    lo_[index(ch, col)] = lo;
    hi_[index(ch, col)] = hi;
  }
}

namespace {

constexpr double kLeft = 70, kRight = 20, kTop = 62, kRowHeight = 150, kRowGap = 14, kBottom = 40;
constexpr double kRange = 1.15;  // the rows show ±1.15 so the full-scale lines stand clear
constexpr double kScale = (kRowHeight / 2.0) / kRange;  // pixels per unit of full scale
constexpr double kInput[] = {0.22, 0.33, 0.55}, kOutput[] = {0.96, 0.6, 0.25};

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

void drawEnvelope(cairo_t* cr, const Envelope& env, int ch, double x0, double yMid, double scale) {
  for (int col = 0; col < env.columns(); ++col) {
    float lo = env.lo(ch, col), hi = env.hi(ch, col);
    if (lo > hi) continue;
    lo = std::clamp(lo, static_cast<float>(-kRange), static_cast<float>(kRange));
    hi = std::clamp(hi, static_cast<float>(-kRange), static_cast<float>(kRange));
    const double top = yMid - static_cast<double>(hi) * scale;
    const double bottom = yMid - static_cast<double>(lo) * scale;
    // At least one pixel tall, so silence still shows as a line.
    cairo_rectangle(cr, x0 + col, top, 1.0, std::max(bottom - top, 1.0));
  }
  cairo_fill(cr);
}

void text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold = false) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  // Text that is not UTF-8 (a Latin-1 file name) would stop every drawing after it.
  cairo_show_text(cr, validUtf8(s).c_str());
}

// A tick step of 1, 2 or 5 times a power of ten giving about `target` ticks.
double tickStep(double seconds, int target) {
  const double raw = seconds / target;
  if (!(raw > 0.0)) return 1.0;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * p >= raw) return m * p;
  }
  return 10.0 * p;
}

}  // namespace

PlotKind plotKindFor(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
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

// One row per channel, one pixel column per envelope column, and the margins.
struct Geometry {
  int rows = 0, columns = 0, width = 0, height = 0;
};

Geometry geometryFor(const PlotData& data) {
  Geometry g;
  g.rows = std::max(data.input.channels(), 1);
  g.columns = data.input.columns();
  g.width = static_cast<int>(kLeft + g.columns + kRight);
  g.height = static_cast<int>(kTop + g.rows * kRowHeight + (g.rows - 1) * kRowGap + kBottom);
  return g;
}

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

// Top right: the input and output colours and the full-scale line.
void drawLegend(cairo_t* cr, int width) {
  const double lx = width - kRight - 220;
  cairo_set_source_rgb(cr, kInput[0], kInput[1], kInput[2]);
  cairo_rectangle(cr, lx, 34, 14, 10);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  text(cr, lx + 20, 44, "input", 12);
  cairo_set_source_rgb(cr, kOutput[0], kOutput[1], kOutput[2]);
  cairo_rectangle(cr, lx + 75, 34, 14, 10);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  text(cr, lx + 95, 44, "output", 12);
  cairo_set_source_rgb(cr, 0.8, 0.0, 0.0);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, lx + 155, 39.5);
  cairo_line_to(cr, lx + 170, 39.5);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  text(cr, lx + 175, 44, "±1.0", 12);
}

// The output first: it is usually the larger, and the input stays visible inside it.
void drawSignals(cairo_t* cr, const PlotData& data, int ch, double yMid) {
  if (ch < data.output.channels()) {
    cairo_set_source_rgb(cr, kOutput[0], kOutput[1], kOutput[2]);
    drawEnvelope(cr, data.output, ch, kLeft, yMid, kScale);
  }
  if (ch < data.input.channels()) {
    cairo_set_source_rgba(cr, kInput[0], kInput[1], kInput[2], 0.85);
    drawEnvelope(cr, data.input, ch, kLeft, yMid, kScale);
  }
}

// Zero and full-scale lines, drawn over the signals so that they stay visible.
void drawLevelLines(cairo_t* cr, double yMid, int columns) {
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.35);
  cairo_move_to(cr, kLeft, std::round(yMid) + 0.5);
  cairo_line_to(cr, kLeft + columns, std::round(yMid) + 0.5);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.8, 0.0, 0.0);
  const double dash[] = {6.0, 3.0};
  cairo_set_dash(cr, dash, 2, 0);
  for (double level : {1.0, -1.0}) {
    const double y = std::round(yMid - level * kScale) + 0.5;
    cairo_move_to(cr, kLeft, y);
    cairo_line_to(cr, kLeft + columns, y);
  }
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// The channel's name (its number when unnamed) and the full-scale marks, left of the row.
void drawRowLabels(cairo_t* cr, const PlotData& data, int ch, double yMid) {
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  const std::string name = ch < static_cast<int>(data.channelNames.size())
                               ? data.channelNames[static_cast<std::size_t>(ch)]
                               : std::to_string(ch + 1);
  text(cr, 8, yMid + 5, name, 14, true);
  cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
  text(cr, kLeft - 24, yMid - kScale + 4, "+1", 10);
  text(cr, kLeft - 24, yMid + kScale + 4, "-1", 10);
}

void drawRow(cairo_t* cr, const PlotData& data, int ch, int columns) {
  const double y0 = kTop + ch * (kRowHeight + kRowGap);
  const double yMid = y0 + kRowHeight / 2.0;
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
  cairo_rectangle(cr, kLeft, y0, columns, kRowHeight);
  cairo_fill(cr);
  drawSignals(cr, data, ch, yMid);
  drawLevelLines(cr, yMid, columns);
  drawRowLabels(cr, data, ch, yMid);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_rectangle(cr, kLeft + 0.5, y0 + 0.5, columns - 1, kRowHeight - 1);
  cairo_stroke(cr);
}

// Seconds under the last row; none when the length or rate is unknown.
void drawTimeAxis(cairo_t* cr, const PlotData& data, const Geometry& g) {
  const double seconds =
      data.sampleRate > 0 ? static_cast<double>(data.frames) / data.sampleRate : 0.0;
  if (!(seconds > 0.0)) return;
  const double axisY = kTop + g.rows * kRowHeight + (g.rows - 1) * kRowGap;
  const double step = tickStep(seconds, 10);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  for (double t = 0.0; t <= seconds + 1e-9; t += step) {
    const double x = std::round(kLeft + t / seconds * g.columns) + 0.5;
    cairo_move_to(cr, x, axisY);
    cairo_line_to(cr, x, axisY + 5);
    cairo_stroke(cr);
    char label[32];
    std::snprintf(label, sizeof label, step < 1.0 ? "%.1f s" : "%.0f s", t);
    text(cr, x - 10, axisY + 18, label, 10);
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
  const Geometry g = geometryFor(data);
  int target = fd;  // the stream callback's closure, read until the surface is done
  cairo_surface_t* surface = createSurface(data.kind, &target, g.width, g.height);
  cairo_t* cr = cairo_create(surface);
  drawHeading(cr, data);
  drawLegend(cr, g.width);
  for (int ch = 0; ch < g.rows; ++ch) drawRow(cr, data, ch, g.columns);
  drawTimeAxis(cr, data, g);
  const cairo_status_t status = finishPicture(cr, surface, data.kind, &target);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = std::string("cannot write the plot (") + cairo_status_to_string(status) + ")";
    return false;
  }
  return true;
}

void releasePlotResources() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace qorv::render
