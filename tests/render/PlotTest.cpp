// The plot of a long 5.1 file, read back as a picture: its size, and pixels
// where the traces must be drawn.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Plot.h"
#include "RunRenderer.h"
#include "Support.h"

namespace qorv::render::test {
namespace {

constexpr int kRate = 8000;  // the lowest rate loudness is measured at: ten minutes stay small
constexpr std::size_t kFrames = 10 * 60 * kRate;
// In the last minute each channel in turn, for ten seconds, goes over the limit.
constexpr std::size_t kLoudFrom = 9 * 60 * kRate, kLoudEach = 10 * kRate;

class Picture {
 public:
  explicit Picture(const std::string& path)
      : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Picture() { cairo_surface_destroy(surface_); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  std::uint32_t at(double x, double y) const {
    const auto* row =
        cairo_image_surface_get_data(surface_) +
        static_cast<std::ptrdiff_t>(std::floor(y)) * cairo_image_surface_get_stride(surface_);
    return reinterpret_cast<const std::uint32_t*>(row)[static_cast<int>(std::floor(x))] & 0xffffff;
  }
  // Whether a pixel within `rows` rows of y is near the colour (antialiased lines).
  bool near(double x, double y, std::uint32_t colour, int rows = 1) const {
    for (int d = -rows; d <= rows; ++d)
      if (close(at(x, y + d), colour)) return true;
    return false;
  }
  static bool close(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) >
          40)
        return false;
    return true;
  }

 private:
  cairo_surface_t* surface_;
};

// Each channel a 440 Hz tone at -20 dBFS; channel k at -4.4 dBFS, over the
// limit of -6 dBTP, in the k-th ten seconds of the last minute.
Audio tenMinutesOf51() {
  Audio a;
  a.sampleRate = kRate;
  a.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  a.channels.assign(6, std::vector<float>(kFrames));
  for (std::size_t i = 0; i < kFrames; ++i) {
    const auto x =
        static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate));
    const std::size_t loud = i < kLoudFrom ? 6 : (i - kLoudFrom) / kLoudEach;
    for (std::size_t ch = 0; ch < 6; ++ch) a.channels[ch][i] = (ch == loud ? 0.6f : 0.1f) * x;
  }
  return a;
}

// The middle column of channel ch's loud ten seconds.
int loudColumn(int ch) {
  const auto middle = kLoudFrom + static_cast<std::size_t>(ch) * kLoudEach + kLoudEach / 2;
  return static_cast<int>(middle * kPlotColumns / kFrames);
}

TEST(RenderPlot, ALongFiveOneFileShowsEveryTraceWhereItBelongs) {
  TempDir dir;
  writeAudio(dir / "long.wav", tenMinutesOf51());
  const RunResult r = render({"--plugin", FAKE_GOOD, "--gain-db", "0", "--tp-warn", "-6", "--plot",
                              "p.png", "--json", "r.json", "long.wav", "out.wav"},
                             dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const Picture pic(dir / "p.png");
  ASSERT_TRUE(pic.ok());
  const PlotFrame f = plotFrame(6, kPlotColumns);
  EXPECT_EQ(pic.width(), f.width);
  EXPECT_EQ(pic.height(), f.height);

  const double xq = f.left + 450 + 0.5;  // a column where every channel is at -20 dBFS
  for (int ch = 0; ch < 6; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch + 1));
    // The stand-in's gain: 1 at 0 dB, and 1/8 more on each channel after the first.
    const double gain = 1.0 + 0.125 * ch;
    const double outDb = 20.0 * std::log10(0.1 * gain);
    // The full-scale line, dashed, along its row where no trace covers it.
    int red = 0;
    for (int col = 0; col < 600; ++col)
      red += pic.at(f.left + col, f.levelY(ch, 0.0)) == plotColour::kFullScale ? 1 : 0;
    EXPECT_GT(red, 300);
    // Input under output, both filled from the foot of the panel to their peak.
    EXPECT_EQ(pic.at(xq, f.levelY(ch, -30.0)), plotColour::kInput);
    if (outDb > -18.0) {  // a band of the output's colour a few pixels tall above the input
      EXPECT_EQ(pic.at(xq, f.levelY(ch, (outDb - 20.0) / 2.0)), plotColour::kOutput);
    }
    EXPECT_NE(pic.at(xq, f.levelY(ch, outDb + 2.0)), plotColour::kOutput);
    // The gain applied, as the output's level over the input's.
    EXPECT_TRUE(pic.near(xq, f.gainY(ch, 20.0 * std::log10(gain)), plotColour::kGain));
    // True peak over the limit only where the channel clips: the mark along the panel's top.
    const double xl = f.left + loudColumn(ch) + 0.5;
    EXPECT_EQ(pic.at(xl, f.levelTop(ch) + 3), plotColour::kOver);
    EXPECT_NE(pic.at(xq, f.levelTop(ch) + 3), plotColour::kOver);
    EXPECT_NE(pic.at(f.left + loudColumn((ch + 1) % 6) + 0.5, f.levelTop(ch) + 3),
              plotColour::kOver);
  }
  // The output's short-term loudness, steady within each ten seconds: its
  // largest value where a surround channel clips, as the report has it.
  const Json doc = parseJson(readFile(dir / "r.json"));
  const double shortTerm = doc["files"].array.at(0)["output_levels"]["max_short_term_lufs"].number;
  ASSERT_LT(shortTerm, 0.0);
  const double y = f.loudnessY(shortTerm);
  EXPECT_TRUE(pic.near(f.left + loudColumn(4) + 0.5, y, plotColour::kShortTerm) ||
              pic.near(f.left + loudColumn(5) + 0.5, y, plotColour::kShortTerm))
      << shortTerm;
  EXPECT_FALSE(pic.near(f.left + loudColumn(3) + 0.5, y, plotColour::kShortTerm)) << "the LFE's";
}

}  // namespace
}  // namespace qorv::render::test
