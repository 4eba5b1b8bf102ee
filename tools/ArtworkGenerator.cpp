// qorv-artwork: draws the editor's three bitmaps (background 128, knob face
// 129, knob handle 130), each also at 2× (ids 1128 …) and 3× (2128 …) for
// high-density screens, and writes them as .bmp files whose bytes after the
// 14-byte file header are exactly the bitmap resource the plug-in embeds.
//
//   qorv-artwork <output folder>
//
// The output depends only on cairo, FreeType and the Liberation Sans face, so
// the committed files can be regenerated and compared on any Debian 12 box.
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Rgb {
  double red, green, blue;  // 0 … 255
};

constexpr Rgb kBackgroundRed{128, 0, 0};
constexpr Rgb kDarkRed{64, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kNearBlack{26, 0, 0};

void setColour(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
}

// Pixel boxes, both ends included, in picture pixels from the top-left corner.
struct Box {
  int left, right, top, bottom;
};

struct Text {
  const char* text;
  Box box;
  Rgb colour;
  bool bold;      // the near-black lines are small; bold keeps them legible on the red
  double weight;  // pixels of stroke around the outlines
};

// The background's texts; their ink fills exactly these boxes.
constexpr Text kTexts[] = {
    {"Qorv Volume Maximizer", {7, 127, 7, 13}, kNearBlack, true, 0.25},
    {"Gain", {56, 79, 63, 70}, kWhite, false, 0.6},
    {"0", {30, 35, 143, 150}, kWhite, false, 0.6},
    {"24", {94, 105, 143, 150}, kWhite, false, 0.6},
    {"by Tellvane", {14, 117, 202, 209}, kNearBlack, true, 0.25},
};

// What stays clear of ink in the conversions from outline extents to pixels.
constexpr double kInkMargin = 0.02;

class Face {
 public:
  explicit Face(const char* name) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    matched = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* family = nullptr;
    if (matched == nullptr || FcPatternGetString(matched, FC_FAMILY, 0, &family) != FcResultMatch ||
        std::strcmp(reinterpret_cast<const char*>(family), "Liberation Sans") != 0) {
      std::fprintf(stderr, "qorv-artwork: no %s face (fonts-liberation)\n", name);
      return;
    }
    face = cairo_ft_font_face_create_for_pattern(matched);
  }
  ~Face() {
    if (face != nullptr) cairo_font_face_destroy(face);
    if (matched != nullptr) FcPatternDestroy(matched);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  cairo_font_face_t* get() const { return face; }

 private:
  FcPattern* matched = nullptr;
  cairo_font_face_t* face = nullptr;
};

struct Faces {
  Face regular{"Liberation Sans"};
  Face bold{"Liberation Sans:bold"};
  bool ok() const { return regular.get() != nullptr && bold.get() != nullptr; }
};

// Outlines unhinted, so that ink scales exactly with the font size and the
// extents below are those of what gets drawn.
cairo_scaled_font_t* scaledFont(cairo_font_face_t* face, double sizeX, double sizeY) {
  cairo_matrix_t fontMatrix;
  cairo_matrix_t identity;
  cairo_matrix_init_scale(&fontMatrix, sizeX, sizeY);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* font = cairo_scaled_font_create(face, &fontMatrix, &identity, options);
  cairo_font_options_destroy(options);
  return font;
}

std::vector<cairo_glyph_t> glyphsOf(cairo_scaled_font_t* font, const char* text) {
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  cairo_scaled_font_text_to_glyphs(font, 0, 0, text, -1, &glyphs, &count, nullptr, nullptr,
                                   nullptr);
  std::vector<cairo_glyph_t> out(glyphs, glyphs + count);
  cairo_glyph_free(glyphs);
  return out;
}

struct Extents {
  double x0, y0, x1, y1;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

// The area the glyphs' outlines fill. Glyphs are drawn as paths: cairo would
// round the positions of glyphs drawn as text to whole pixels.
Extents fillExtents(cairo_t* cr, cairo_scaled_font_t* font,
                    const std::vector<cairo_glyph_t>& glyphs) {
  cairo_new_path(cr);
  cairo_set_scaled_font(cr, font);
  cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  Extents e{};
  cairo_fill_extents(cr, &e.x0, &e.y0, &e.x1, &e.y1);
  cairo_new_path(cr);
  return e;
}

// Sets the text so that its ink fills the box: the font size gives the ink's
// height, extra letter spacing its width (a single glyph is widened instead).
// The outlines are filled and stroked with t.weight: at these sizes a plain
// fill leaves the strokes so thin that no pixel reaches the text's colour.
void drawFittedText(cairo_t* cr, cairo_font_face_t* face, const Text& t) {
  const double boxWidth = t.box.right - t.box.left + 1 - 2 * kInkMargin - t.weight;
  const double boxHeight = t.box.bottom - t.box.top + 1 - 2 * kInkMargin - t.weight;

  constexpr double kProbeSize = 100.0;
  cairo_scaled_font_t* probe = scaledFont(face, kProbeSize, kProbeSize);
  const double size =
      kProbeSize * boxHeight / fillExtents(cr, probe, glyphsOf(probe, t.text)).height();
  cairo_scaled_font_destroy(probe);

  cairo_scaled_font_t* font = scaledFont(face, size, size);
  std::vector<cairo_glyph_t> glyphs = glyphsOf(font, t.text);
  const double natural = fillExtents(cr, font, glyphs).width();
  double spacing = 0.0;
  if (glyphs.size() > 1 && natural <= boxWidth) {
    spacing = (boxWidth - natural) / static_cast<double>(glyphs.size() - 1);
  } else {
    cairo_scaled_font_destroy(font);
    font = scaledFont(face, size * boxWidth / natural, size);
    glyphs = glyphsOf(font, t.text);
  }
  for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i].x += spacing * static_cast<double>(i);

  const Extents ink = fillExtents(cr, font, glyphs);
  const double dx = t.box.left + kInkMargin + t.weight / 2 - ink.x0;
  const double dy = t.box.top + kInkMargin + t.weight / 2 - ink.y0;
  for (cairo_glyph_t& g : glyphs) {
    g.x += dx;
    g.y += dy;
  }
  cairo_new_path(cr);
  cairo_set_scaled_font(cr, font);
  cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  setColour(cr, t.colour);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, t.weight);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_scaled_font_destroy(font);
}

// Picture pixel (x, y) covers [x, x + 1) × [y, y + 1) in cairo's coordinates,
// so a centre given in pixel indices lies half a pixel further on.
constexpr double kHalf = 0.5;

void drawBackground(cairo_t* cr, const Faces& faces) {
  setColour(cr, kBackgroundRed);
  cairo_paint(cr);
  for (const Text& t : kTexts) drawFittedText(cr, (t.bold ? faces.bold : faces.regular).get(), t);
}

void drawKnobFace(cairo_t* cr, const Faces&) {
  constexpr double c = 29.5 + kHalf;
  setColour(cr, kBackgroundRed);
  cairo_paint(cr);
  // The ring's outer edge touches the picture's four sides.
  setColour(cr, kDarkRed);
  cairo_arc(cr, c, c, 30.0, 0.0, 2 * std::numbers::pi);
  cairo_fill(cr);
  setColour(cr, kWhite);
  cairo_arc(cr, c, c, 27.0, 0.0, 2 * std::numbers::pi);
  cairo_fill(cr);
  // Tick marks at the two ends of the travel, 225° and −45°.
  cairo_set_line_width(cr, 2.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (double degrees : {225.0, -45.0}) {
    const double a = degrees * std::numbers::pi / 180.0;
    const double ux = std::cos(a);
    const double uy = -std::sin(a);  // y grows downward
    cairo_move_to(cr, c + 33.5 * ux, c + 33.5 * uy);
    cairo_line_to(cr, c + 39.5 * ux, c + 39.5 * uy);
  }
  cairo_stroke(cr);
}

void drawHandle(cairo_t* cr, const Faces&) {
  constexpr double c = 4.5 + kHalf;
  setColour(cr, kWhite);
  cairo_paint(cr);
  setColour(cr, kDarkRed);
  cairo_arc(cr, c, c, 3.3, 0.0, 2 * std::numbers::pi);
  cairo_fill(cr);
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xffffu);
  put16(out, v >> 16);
}

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kPixelsPerMetre = 3779;  // 96 dpi
constexpr std::uint32_t kTrailingBytes = 2;

// A .bmp file: the file header, then the resource: a 40-byte info header,
// bottom-up rows of blue, green, red padded to 4 bytes, and two zero bytes
// that the image-size field counts.
std::vector<std::uint8_t> bmpFile(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const auto width = static_cast<std::uint32_t>(cairo_image_surface_get_width(surface));
  const auto height = static_cast<std::uint32_t>(cairo_image_surface_get_height(surface));
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const std::uint32_t rowBytes = (width * 3 + 3) / 4 * 4;
  const std::uint32_t imageSize = rowBytes * height + kTrailingBytes;
  const std::uint32_t resourceSize = kInfoHeaderBytes + imageSize;

  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  put32(out, kFileHeaderBytes + resourceSize);
  put32(out, 0);
  put32(out, kFileHeaderBytes + kInfoHeaderBytes);

  put32(out, kInfoHeaderBytes);
  put32(out, width);
  put32(out, height);  // positive: bottom-up
  put16(out, 1);       // planes
  put16(out, 24);      // bits per pixel
  put32(out, 0);       // BI_RGB
  put32(out, imageSize);
  put32(out, kPixelsPerMetre);
  put32(out, kPixelsPerMetre);
  put32(out, 0);  // colours used
  put32(out, 0);  // important colours

  for (std::uint32_t row = height; row-- > 0;) {
    const unsigned char* line = data + row * stride;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t pixel;  // CAIRO_FORMAT_RGB24: 0x00RRGGBB in native order
      std::memcpy(&pixel, line + 4 * x, sizeof pixel);
      out.push_back(static_cast<std::uint8_t>(pixel));
      out.push_back(static_cast<std::uint8_t>(pixel >> 8));
      out.push_back(static_cast<std::uint8_t>(pixel >> 16));
    }
    for (std::uint32_t pad = width * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  for (std::uint32_t i = 0; i < kTrailingBytes; ++i) out.push_back(0);
  return out;
}

struct Picture {
  const char* name;
  int id;
  int width, height;  // at 1×
  void (*draw)(cairo_t*, const Faces&);
};

const Picture kPictures[] = {
    {"bg", 128, 135, 215, drawBackground},
    {"knob", 129, 60, 60, drawKnobFace},
    {"handle", 130, 10, 10, drawHandle},
};

// The same drawing in a picture scale times as large, under the kit's
// resource ids (CBitmap::kDrawnScaleIdStep apart).
constexpr int kScales[] = {1, 2, 3};
constexpr int kScaleIdStep = 1000;

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qorv-artwork <output folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  int status = 0;
  {
    Faces faces;
    if (!faces.ok()) return 1;
    for (const Picture& p : kPictures)
      for (int scale : kScales) {
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width * scale, p.height * scale);
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
        if (scale != 1) cairo_scale(cr, scale, scale);
        p.draw(cr, faces);
        cairo_destroy(cr);
        const std::string path =
            folder + "/" + p.name + std::to_string(p.id + (scale - 1) * kScaleIdStep) + ".bmp";
        if (!writeFile(path, bmpFile(surface))) {
          std::fprintf(stderr, "qorv-artwork: cannot write %s\n", path.c_str());
          status = 1;
        }
        cairo_surface_destroy(surface);
      }
  }
  // Leaves nothing for a leak checker to report.
  cairo_debug_reset_static_data();
  FcFini();
  return status;
}
