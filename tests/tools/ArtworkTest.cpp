// The committed editor bitmaps: the resource format hosts' loaders and our
// kit read, and what each picture shows where.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The components are ints, so differences between two colours can go below zero without wrapping.
struct Rgb {
  int red, green, blue;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

constexpr Rgb kBackgroundRed{128, 0, 0};
constexpr Rgb kDarkRed{64, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened to unsigned before the shift, because as an int a value of 128 or more
  // would run into the sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}

std::vector<std::uint8_t> readFile(const std::string& name) {
  // Binary mode keeps the bytes as they are on platforms that translate line ends.
  std::ifstream in(std::string(QORV_ART_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A picture decoded from the resource bytes (the file minus 14 bytes).
struct Picture {
  int width = 0, height = 0;
  // Rows are stored from the top down, whatever the order in the file, so at(0, 0) is the upper
  // left pixel.
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Takes a complete 24-bit, bottom-up file for granted; ResourceFormat is the test that checks
// those header fields.
Picture decode(const std::vector<std::uint8_t>& file) {
  Picture p;
  const std::size_t base = 14 + 40;
  p.width = static_cast<int>(le32(file, 18));
  p.height = static_cast<int>(le32(file, 22));
  // Rows are padded to a multiple of four bytes: 135 pixels take 405 bytes, stored as 408, and 10
  // pixels take 30, stored as 32.
  const int rowBytes = (p.width * 3 + 3) / 4 * 4;
  p.pixels.resize(static_cast<std::size_t>(p.width * p.height));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // The file's first row is the bottom one, so in a picture 215 high, y = 0 reads stored row
      // 214.
      const std::size_t at = base + static_cast<std::size_t>((p.height - 1 - y) * rowBytes + 3 * x);
      // The file stores blue, green, red; the indices turn them round.
      p.pixels[static_cast<std::size_t>(y * p.width + x)] = {file[at + 2], file[at + 1], file[at]};
    }
  return p;
}

struct Resource {
  const char* file;
  int width, height, rowBytes, imageSize, resourceSize;
};

// The sizes build on each other: for the first entry 408 * 215 + 2 = 87722 bytes of image, and 40
// more for the header make 87762. The file is another 14 bytes longer.
const Resource kResources[] = {
    {"bg128.bmp", 135, 215, 408, 87722, 87762},
    {"knob129.bmp", 60, 60, 180, 10802, 10842},
    {"handle130.bmp", 10, 10, 32, 322, 362},
};

}  // namespace

TEST(Artwork, ResourceFormat) {
  for (const Resource& r : kResources) {
    SCOPED_TRACE(r.file);
    const std::vector<std::uint8_t> file = readFile(r.file);
    // An assertion, because the checks below index into the file and need its full length.
    ASSERT_EQ(file.size(), 14u + static_cast<std::size_t>(r.resourceSize));
    // The file header that windres drops.
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(le32(file, 2), file.size());
    EXPECT_EQ(le32(file, 6), 0u);
    EXPECT_EQ(le32(file, 10), 54u);
    // The resource: BITMAPINFOHEADER, no colour table.
    EXPECT_EQ(le32(file, 14), 40u);
    EXPECT_EQ(le32(file, 18), static_cast<std::uint32_t>(r.width));
    EXPECT_EQ(le32(file, 22), static_cast<std::uint32_t>(r.height)) << "positive: bottom-up";
    EXPECT_EQ(le16(file, 26), 1u);
    EXPECT_EQ(le16(file, 28), 24u);
    EXPECT_EQ(le32(file, 30), 0u) << "BI_RGB";
    EXPECT_EQ(le32(file, 34), static_cast<std::uint32_t>(r.imageSize));
    // Checks the table against itself, so a wrongly edited entry shows up here.
    EXPECT_EQ(r.imageSize, r.rowBytes * r.height + 2);
    EXPECT_EQ(le32(file, 38), 3779u);
    EXPECT_EQ(le32(file, 42), 3779u);
    EXPECT_EQ(le32(file, 46), 0u);
    EXPECT_EQ(le32(file, 50), 0u);
    // These last two bytes are the 2 added to rowBytes * height in imageSize.
    EXPECT_EQ(file[file.size() - 2], 0);
    EXPECT_EQ(file[file.size() - 1], 0);
  }
}

namespace {

struct Box {
  const char* text;
  int left, right, top, bottom;
  bool white;  // else near-black
  // All four edges belong to the box.
  bool inside(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

const Box kTextBoxes[] = {
    {"Qorv Volume Maximizer", 7, 127, 7, 13, false},
    {"Gain", 56, 79, 63, 70, true},
    {"0", 30, 35, 143, 150, true},
    {"24", 94, 105, 143, 150, true},
    {"by Tellvane", 14, 117, 202, 209, false},
};

// An anti-aliased pixel between the background red and `ink`.
bool isBlend(Rgb c, Rgb ink) {
  // Both the background and the inks have equal green and blue, so any mix of them must have that
  // too.
  if (c.green != c.blue) return false;
  // The share of ink is taken from red when the ink has no green. For ink red 26, a pixel of red
  // 77 gives 51 / 102 = 0.5.
  const double a = ink.green == 0 ? (128.0 - c.red) / (128.0 - ink.red)
                                  : static_cast<double>(c.green) / ink.green;
  // Rebuilds the pixel from that share and allows one step of rounding. For white ink, green 51
  // gives a share of 0.2 and a red of 153.4, so 153 and 154 both pass.
  const double red = 128.0 + a * (ink.red - 128.0);
  const double green = a * ink.green;
  return a >= 0.0 && a <= 1.0 && std::fabs(red - c.red) <= 1.0 && std::fabs(green - c.green) <= 1.0;
}

}  // namespace

TEST(Artwork, BackgroundTextsLieInTheirBoxes) {
  const Picture bg = decode(readFile("bg128.bmp"));
  ASSERT_EQ(bg.width, 135);
  for (const Box& box : kTextBoxes) {
    SCOPED_TRACE(box.text);
    const Rgb ink = box.white ? kWhite : Rgb{26, 0, 0};
    // Starting values no pixel can have: a box without ink fails all four edge checks below.
    int left = 1000, right = -1, top = 1000, bottom = -1;
    Rgb strongest = kBackgroundRed;
    // The scan stays inside the box, so the extremes cannot pass its edges. Ink outside the boxes
    // is left to BackgroundCarriesNothingElse.
    for (int y = box.top; y <= box.bottom; ++y)
      for (int x = box.left; x <= box.right; ++x) {
        const Rgb c = bg.at(x, y);
        if (c == kBackgroundRed) continue;
        EXPECT_TRUE(isBlend(c, ink)) << c << " at " << x << ", " << y;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        // Blue is left out of the distance, as isBlend already requires it to equal green.
        if (std::abs(c.red - ink.red) + std::abs(c.green - ink.green) <
            std::abs(strongest.red - ink.red) + std::abs(strongest.green - ink.green))
          strongest = c;
      }
    // The ink fills its box: it reaches each side within a pixel.
    EXPECT_LE(left, box.left + 1);
    EXPECT_GE(right, box.right - 1);
    EXPECT_LE(top, box.top + 1);
    EXPECT_GE(bottom, box.bottom - 1);
    // Strokes a pixel or so wide reach their colour nearly, if not exactly.
    EXPECT_LE(std::abs(strongest.red - ink.red), 12) << strongest;
    EXPECT_LE(std::abs(strongest.green - ink.green), 12) << strongest;
  }
}

TEST(Artwork, BackgroundCarriesNothingElse) {
  const Picture bg = decode(readFile("bg128.bmp"));
  for (int y = 0; y < bg.height; ++y)
    for (int x = 0; x < bg.width; ++x) {
      bool inText = false;
      for (const Box& box : kTextBoxes) inText = inText || box.inside(x, y);
      if (!inText) {
        // Stops at the first stray pixel rather than reporting up to 135 * 215 of them.
        ASSERT_EQ(bg.at(x, y), kBackgroundRed) << x << ", " << y;
      }
    }
  struct Area {
    const char* name;
    int left, right, top, bottom;
  };
  // These areas are checked without regard to the text boxes, so a box that grew into one could
  // not excuse ink there. The knob area is 60 by 60, the size of knob129.bmp.
  for (Area a : {Area{"knob", 37, 96, 77, 136}, Area{"read-out", 47, 86, 142, 155}}) {
    SCOPED_TRACE(a.name);
    for (int y = a.top; y <= a.bottom; ++y)
      for (int x = a.left; x <= a.right; ++x)
        ASSERT_EQ(bg.at(x, y), kBackgroundRed) << x << ", " << y;
  }
}

TEST(Artwork, KnobFace) {
  const Picture face = decode(readFile("knob129.bmp"));
  ASSERT_EQ(face.width, 60);
  // No square outline on the background: the corners are its red.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; i + j < 6; ++j) {
      // i + j < 6 covers a triangle of 21 pixels in each upper corner. Below, the single outermost
      // pixels are tested, since the tick marks lie in those corners.
      EXPECT_EQ(face.at(i, j), kBackgroundRed) << i << ", " << j;
      EXPECT_EQ(face.at(59 - i, j), kBackgroundRed) << 59 - i << ", " << j;
    }
  EXPECT_EQ(face.at(0, 59), kBackgroundRed);
  EXPECT_EQ(face.at(59, 59), kBackgroundRed);
  // The white disc inside the dark red ring, whose outer edge touches the sides.
  EXPECT_EQ(face.at(29, 29), kWhite);
  EXPECT_EQ(face.at(29, 4), kWhite);
  // A width of 60 has no middle pixel, so the points use 29 on one side and 30 on the other:
  // turning (29, 1) by half a circle gives (30, 58).
  for (auto [x, y] : {std::pair{29, 1}, {1, 29}, {58, 30}, {30, 58}}) {
    EXPECT_EQ(face.at(x, y), kDarkRed) << x << ", " << y;
  }
  // The outermost pixels may be blended with the background, so they just have to differ from it.
  for (auto [x, y] : {std::pair{29, 0}, {0, 29}, {59, 30}, {30, 59}})
    EXPECT_NE(face.at(x, y), kBackgroundRed) << x << ", " << y;
  // The tick marks in the two lower corners, outside the ring.
  struct Tick {
    int x0, x1, y0, y1;
  };
  for (Tick t : {Tick{0, 8, 51, 59}, Tick{51, 59, 51, 59}}) {
    // Background and ring colours have green 0, so a green of 160 or more means mostly white. The
    // box corner nearest the middle, (8, 51), is about 30.4 pixels from the centre, so the disc
    // adds nothing to the count.
    int whiteish = 0;
    for (int y = t.y0; y <= t.y1; ++y)
      for (int x = t.x0; x <= t.x1; ++x) whiteish += face.at(x, y).green >= 160 ? 1 : 0;
    EXPECT_GE(whiteish, 6) << "tick near " << t.x0 << ", " << t.y0;
  }
}

TEST(Artwork, KnobHandle) {
  const Picture handle = decode(readFile("handle130.bmp"));
  ASSERT_EQ(handle.width, 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(handle.at(i, 0), kWhite);
    EXPECT_EQ(handle.at(i, 9), kWhite);
    EXPECT_EQ(handle.at(0, i), kWhite);
    EXPECT_EQ(handle.at(9, i), kWhite);
  }
  // The solid core, corners cut.
  for (int y = 2; y <= 7; ++y)
    for (int x = 2; x <= 7; ++x) {
      // The four corner pixels of the core may be lighter and are covered by the blend check at
      // the end.
      const bool corner = (x == 2 || x == 7) && (y == 2 || y == 7);
      if (corner) continue;
      EXPECT_LT(handle.at(x, y).green, 64) << x << ", " << y;
    }
  EXPECT_EQ(handle.at(4, 4), kDarkRed);
  EXPECT_EQ(handle.at(5, 5), kDarkRed);
  // Every pixel lies between the dark red and the white.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const Rgb c = handle.at(x, y);
      // The straight line from dark red (64, 0, 0) to white, with 191 = 255 - 64. Green 51 gives
      // 102.2, so a red of 102 or 103 passes.
      const double expectedRed = 64.0 + c.green * 191.0 / 255.0;
      EXPECT_EQ(c.green, c.blue);
      EXPECT_LE(std::fabs(expectedRed - c.red), 1.0) << c << " at " << x << ", " << y;
    }
}
