// qorv-demo-signal OUT.wav [SECONDS]: a short 5.1 programme for trying the
// maximizer: drum-like hits over sustained tones and noise, every channel
// peaking well below full scale so the gain has room to act.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Layout.h"
#include "Paths.h"

using namespace qorv::render;

namespace {

constexpr int kRate = 48000;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A decaying hit every `period` seconds, louder on the beat.
double hits(double t, double period, double freq, double decay) {
  const double k = std::floor(t / period);
  const double local = t - k * period;
  const double accent = (static_cast<long>(k) % 4 == 0) ? 1.0 : 0.55;
  const double pitch = freq * (1.0 + 0.6 * std::exp(-local * 40.0));  // a drop like a drum's
  return accent * std::exp(-local * decay) * std::sin(kTwoPi * pitch * local);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "Usage: qorv-demo-signal OUT.wav [SECONDS]\n");
    return 2;
  }
  captureUmask();
  const std::string path = argv[1];
  const double seconds = argc == 3 ? std::atof(argv[2]) : 6.0;
  if (!(seconds > 0.0 && seconds <= 600.0)) {
    std::fprintf(stderr, "qorv-demo-signal: SECONDS must be above 0 and at most 600\n");
    return 2;
  }
  const Layout layout = layoutFor(6);
  const auto frames = static_cast<std::int64_t>(seconds * kRate);
  const std::size_t n = static_cast<std::size_t>(frames);

  std::minstd_rand rng(20040);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<std::vector<double>> ch(6, std::vector<double>(n));
  double lpL = 0.0, lpR = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double swell = 0.5 - 0.5 * std::cos(kTwoPi * t / seconds);  // up and down once
    const double pad = std::sin(kTwoPi * 220.0 * t) + 0.5 * std::sin(kTwoPi * 330.0 * t);
    const double noise = uniform(rng);
    lpL += 0.05 * (uniform(rng) - lpL);
    lpR += 0.05 * (uniform(rng) - lpR);
    ch[0][i] = 0.7 * hits(t, 0.5, 90.0, 9.0) + 0.25 * swell * pad + 0.02 * noise;
    ch[1][i] = 0.7 * hits(t + 0.25, 0.5, 110.0, 9.0) + 0.25 * swell * pad + 0.02 * noise;
    // The centre: a voice-like 440 Hz tone, syllables four times a second.
    const double syllable = std::pow(std::max(0.0, std::sin(kTwoPi * 2.0 * t)), 2.0);
    ch[2][i] = syllable * (std::sin(kTwoPi * 440.0 * t) + 0.3 * std::sin(kTwoPi * 880.0 * t));
    ch[3][i] = hits(t, 1.0, 45.0, 4.0);
    ch[4][i] = swell * lpL * 6.0;
    ch[5][i] = swell * lpR * 6.0;
  }
  // Peaks per channel, in dBFS: loud enough to hear, quiet enough to raise.
  const double peaksDb[6] = {-6.0, -6.0, -9.0, -10.0, -14.0, -14.0};
  std::vector<float> interleaved(n * 6);
  for (std::size_t c = 0; c < 6; ++c) {
    double peak = 0.0;
    for (double x : ch[c]) peak = std::max(peak, std::abs(x));
    const double g = peak > 0.0 ? std::pow(10.0, peaksDb[c] / 20.0) / peak : 0.0;
    for (std::size_t i = 0; i < n; ++i) interleaved[i * 6 + c] = static_cast<float>(ch[c][i] * g);
  }

  std::string error;
  AudioInfo info{frames, kRate, 6, 0};
  info.format = outputFormat(path, 0, info, SampleFormat::Pcm24, true, error);
  if (info.format == 0) {
    std::fprintf(stderr, "qorv-demo-signal: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  TempFile temp(path);
  const int fd = temp.create(error);
  if (fd < 0) {
    std::fprintf(stderr, "qorv-demo-signal: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  auto writer = AudioWriter::create(fd, info, channelMapFor(layout.speakers), Dither::None, error);
  if (!writer || !writer->write(interleaved.data(), frames) || !writer->close() ||
      !temp.commit(error)) {
    std::fprintf(stderr, "qorv-demo-signal: %s: %s\n", path.c_str(),
                 writer ? writer->error().c_str() : error.c_str());
    return 1;
  }
  std::printf("%s: 5.1, %d Hz, %.1f s\n", path.c_str(), kRate, seconds);
  return 0;
}
