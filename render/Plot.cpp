/*
 * Draws the waveforms of input and output into a PNG, SVG or PDF with cairo. Envelope::add
 * condenses samples to a lowest and a highest value per pixel column, so memory depends on the
 * picture's width, not on the length of the audio. writePlot then lays out one row per input
 * channel, adds guide lines, labels and a time axis, and sends the picture to a descriptor through
 * writeToFd. Cairo objects remember an error, so the status is looked at once, at the end.
 */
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

// An untouched column has lo at plus and hi at minus infinity: the first sample replaces both, and
// lo > hi tells drawEnvelope to skip it. total_ is at least 1 because add divides by it. hi_ takes
// its size from lo_, so lo_ must be declared first in the class.
Envelope::Envelope(int channels, int columns, std::int64_t totalFrames)
    : channels_(channels),
      columns_(columns),
      total_(std::max<std::int64_t>(totalFrames, 1)),
      lo_(static_cast<std::size_t>(channels) * static_cast<std::size_t>(columns),
          std::numeric_limits<float>::infinity()),
      hi_(lo_.size(), -std::numeric_limits<float>::infinity()) {}

// first is the stream position of samples[0], so a channel can be fed in blocks. Each outer pass
// handles one column's run. With 10 frames on 4 columns, frame 3 falls in column 3 * 4 / 10 = 1,
// whose run ends before frame (2 * 10 + 3) / 4 = 5.
void Envelope::add(int ch, std::int64_t first, const float* samples, std::int64_t count) {
  if (columns_ == 0) return;
  std::int64_t i = 0;
  while (i < count) {
    const std::int64_t frame = first + i;
    const int col =
        static_cast<int>(std::min<std::int64_t>(frame * columns_ / total_, columns_ - 1));
    // First frame of the next column: the run up to it shares this column.
    const std::int64_t next = ((col + 1) * total_ + columns_ - 1) / columns_;
    // The last column takes all that is left, even frames past total_. For those, next - first
    // would not lie beyond i and the outer loop would stop advancing.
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
constexpr double kInput[] = {0.22, 0.33, 0.55}, kOutput[] = {0.96, 0.6, 0.25};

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

void drawEnvelope(cairo_t* cr, const Envelope& env, int ch, double x0, double yMid, double scale) {
  for (int col = 0; col < env.columns(); ++col) {
    float lo = env.lo(ch, col), hi = env.hi(ch, col);
    if (lo > hi) continue;
    // Samples beyond ±1.15 are cut at the row's edge instead of running into the next row.
    lo = std::clamp(lo, static_cast<float>(-kRange), static_cast<float>(kRange));
    hi = std::clamp(hi, static_cast<float>(-kRange), static_cast<float>(kRange));
    // y grows downwards, so the highest sample gives the top edge.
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

}  // namespace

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

bool writePlot(int fd, const PlotData& data, std::string& error) {
  // Rows follow the input, so further output channels are not drawn. Two rows make a height of 62
  // + 300 + 14 + 40 = 416.
  const int rows = std::max(data.input.channels(), 1);
  const int columns = data.input.columns();
  const int width = static_cast<int>(kLeft + columns + kRight);
  const int height = static_cast<int>(kTop + rows * kRowHeight + (rows - 1) * kRowGap + kBottom);
  int target = fd;
  cairo_surface_t* surface = nullptr;
  // If creation fails, cairo answers a surface in an error state; drawing on it does nothing and
  // the error reaches the status below.
  switch (data.kind) {
    case PlotKind::Svg:
      surface = cairo_svg_surface_create_for_stream(writeToFd, &target, width, height);
      break;
    case PlotKind::Pdf:
      surface = cairo_pdf_surface_create_for_stream(writeToFd, &target, width, height);
      break;
    default:
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
      break;
  }
  cairo_t* cr = cairo_create(surface);

  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  text(cr, kLeft, 24, data.title, 15, true);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  text(cr, kLeft, 44, data.subtitle, 12);

  // Legend, top right.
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

  // 75 pixels stand for 1.15, so full scale lies about 65 pixels from the middle of the row.
  const double scale = (kRowHeight / 2.0) / kRange;
  for (int ch = 0; ch < rows; ++ch) {
    const double y0 = kTop + ch * (kRowHeight + kRowGap);
    const double yMid = y0 + kRowHeight / 2.0;
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
    cairo_rectangle(cr, kLeft, y0, columns, kRowHeight);
    cairo_fill(cr);

    // The output first: it is usually the larger, and the input stays visible inside it.
    if (ch < data.output.channels()) {
      cairo_set_source_rgb(cr, kOutput[0], kOutput[1], kOutput[2]);
      drawEnvelope(cr, data.output, ch, kLeft, yMid, scale);
    }
    if (ch < data.input.channels()) {
      cairo_set_source_rgba(cr, kInput[0], kInput[1], kInput[2], 0.85);
      drawEnvelope(cr, data.input, ch, kLeft, yMid, scale);
    }

    // Zero and full-scale lines on top, so they stay visible.
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.35);
    // A line one pixel wide is sharp when centred on half a pixel; on a whole coordinate it would
    // blur over two.
    cairo_move_to(cr, kLeft, std::round(yMid) + 0.5);
    cairo_line_to(cr, kLeft + columns, std::round(yMid) + 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.8, 0.0, 0.0);
    const double dash[] = {6.0, 3.0};
    cairo_set_dash(cr, dash, 2, 0);
    for (double level : {1.0, -1.0}) {
      const double y = std::round(yMid - level * scale) + 0.5;
      cairo_move_to(cr, kLeft, y);
      cairo_line_to(cr, kLeft + columns, y);
    }
    cairo_stroke(cr);
    // Back to solid, or the row's frame and the time ticks would be dashed as well.
    cairo_set_dash(cr, nullptr, 0, 0);

    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    const std::string name = ch < static_cast<int>(data.channelNames.size())
                                 ? data.channelNames[static_cast<std::size_t>(ch)]
                                 : std::to_string(ch + 1);
    text(cr, 8, yMid + 5, name, 14, true);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    text(cr, kLeft - 24, yMid - scale + 4, "+1", 10);
    text(cr, kLeft - 24, yMid + scale + 4, "-1", 10);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_rectangle(cr, kLeft + 0.5, y0 + 0.5, columns - 1, kRowHeight - 1);
    cairo_stroke(cr);
  }

  // Time axis under the last row.
  const double seconds =
      data.sampleRate > 0 ? static_cast<double>(data.frames) / data.sampleRate : 0.0;
  if (seconds > 0.0) {
    const double axisY = kTop + rows * kRowHeight + (rows - 1) * kRowGap;
    const double step = tickStep(seconds, 10);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    // The small allowance keeps a tick at the very end when the repeated addition overshoots by a
    // rounding error.
    for (double t = 0.0; t <= seconds + 1e-9; t += step) {
      const double x = std::round(kLeft + t / seconds * columns) + 0.5;
      cairo_move_to(cr, x, axisY);
      cairo_line_to(cr, x, axisY + 5);
      cairo_stroke(cr);
      char label[32];
      std::snprintf(label, sizeof label, step < 1.0 ? "%.1f s" : "%.0f s", t);
      text(cr, x - 10, axisY + 18, label, 10);
    }
  }

  // A drawing error leaves the rest of the picture blank; it is a failure, not a picture.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (data.kind == PlotKind::Svg || data.kind == PlotKind::Pdf) {
    // The vector surfaces write as they finish.
    cairo_surface_finish(surface);
    // An earlier drawing error is kept; the surface is asked only when there was none.
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  } else if (status == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    status = cairo_surface_write_to_png_stream(surface, writeToFd, &target);
  }
  cairo_surface_destroy(surface);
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
