// ardour_wav: the sample files around a headless Ardour session.
//   signal OUT.wav SECONDS     a 48 kHz 6-channel float test programme
//   spread IN.wav MONO...      overwrites existing mono float files (a
//                              region's sources) in place with IN's channels
//   join OUT.wav MONO...       the mono files as one multichannel float file
//   same A.wav B.wav [FROM]    every sample bit for bit, else where they part;
//                              with FROM, A's frames from FROM on, as many
//                              as B has (a recording that began earlier)
//   peaks FILE.wav             each channel's sample peak in dBFS
// Ardour's Lua cannot import a file, so its own sources are overwritten.
#include <sndfile.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 6;

struct Audio {
  int channels = 0;
  int rate = 0;
  std::int64_t frames = 0;
  std::vector<float> samples;  // interleaved
};

bool load(const char* path, Audio& audio) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (!f) {
    std::fprintf(stderr, "ardour_wav: %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  audio.channels = info.channels;
  audio.rate = info.samplerate;
  audio.frames = info.frames;
  audio.samples.assign(static_cast<std::size_t>(info.frames * info.channels), 0.0f);
  const sf_count_t got = sf_readf_float(f, audio.samples.data(), info.frames);
  sf_close(f);
  if (got != info.frames) {
    std::fprintf(stderr, "ardour_wav: %s: short read\n", path);
    return false;
  }
  return true;
}

bool save(const char* path, const Audio& audio) {
  SF_INFO info{};
  info.channels = audio.channels;
  info.samplerate = audio.rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path, SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "ardour_wav: %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  // Values beyond full scale must survive as they are.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
  const sf_count_t put = sf_writef_float(f, audio.samples.data(), audio.frames);
  sf_close(f);
  return put == audio.frames;
}

// Each channel its own level (-6 dBFS at L down to -16 at Rs) and its own
// tones, so that a channel out of place shows; the swell and the beats give
// the maximizer's gain something to follow, and +12 dB pushes the louder
// channels over full scale.
int signal(const char* path, double seconds) {
  Audio audio;
  audio.channels = kChannels;
  audio.rate = kRate;
  audio.frames = static_cast<std::int64_t>(seconds * kRate);
  audio.samples.resize(static_cast<std::size_t>(audio.frames) * kChannels);
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  for (int c = 0; c < kChannels; ++c) {
    const double f = 70.0 * (c + 1);
    const double peak = std::pow(10.0, (-6.0 - 2.0 * c) / 20.0);
    for (std::int64_t i = 0; i < audio.frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double tones = std::sin(kTwoPi * f * t) + 0.5 * std::sin(kTwoPi * 2.7 * f * t) +
                           0.3 * std::sin(kTwoPi * 6.1 * f * t + c);
      const double beat = std::exp(-8.0 * std::fmod(t + 0.1 * c, 0.4));
      const double swell = 0.4 + 0.6 * (0.5 - 0.5 * std::cos(kTwoPi * t / seconds));
      audio.samples[static_cast<std::size_t>(i * kChannels + c)] =
          static_cast<float>(peak * tones / 1.8 * swell * (0.6 + 0.4 * beat));
    }
  }
  return save(path, audio) ? 0 : 1;
}

int spread(const char* in, char** monos, int count) {
  Audio audio;
  if (!load(in, audio)) return 1;
  if (audio.channels != count) {
    std::fprintf(stderr, "ardour_wav: %s has %d channels for %d files\n", in, audio.channels,
                 count);
    return 1;
  }
  std::vector<float> channel(static_cast<std::size_t>(audio.frames));
  for (int c = 0; c < count; ++c) {
    SF_INFO info{};
    SNDFILE* f = sf_open(monos[c], SFM_RDWR, &info);
    if (!f) {
      std::fprintf(stderr, "ardour_wav: %s: %s\n", monos[c], sf_strerror(nullptr));
      return 1;
    }
    // The region is as long as its sources: they must match the input.
    if (info.channels != 1 || (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT ||
        info.frames != audio.frames || info.samplerate != audio.rate) {
      std::fprintf(stderr, "ardour_wav: %s: %d channels, %lld frames at %d Hz, format %#x\n",
                   monos[c], info.channels, static_cast<long long>(info.frames), info.samplerate,
                   info.format);
      sf_close(f);
      return 1;
    }
    for (std::int64_t i = 0; i < audio.frames; ++i)
      channel[static_cast<std::size_t>(i)] = audio.samples[static_cast<std::size_t>(i * count + c)];
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    // Writing starts at the end of a file opened for both.
    const bool atStart = sf_seek(f, 0, SEEK_SET | SFM_WRITE) == 0;
    const sf_count_t put = atStart ? sf_writef_float(f, channel.data(), audio.frames) : 0;
    sf_close(f);
    if (put != audio.frames) {
      std::fprintf(stderr, "ardour_wav: %s: short write\n", monos[c]);
      return 1;
    }
  }
  return 0;
}

int join(const char* out, char** monos, int count) {
  Audio joined;
  joined.channels = count;
  for (int c = 0; c < count; ++c) {
    Audio mono;
    if (!load(monos[c], mono)) return 1;
    if (mono.channels != 1 ||
        (c > 0 && (mono.frames != joined.frames || mono.rate != joined.rate))) {
      std::fprintf(stderr, "ardour_wav: %s does not fit the others\n", monos[c]);
      return 1;
    }
    if (c == 0) {
      joined.frames = mono.frames;
      joined.rate = mono.rate;
      joined.samples.resize(static_cast<std::size_t>(mono.frames * count));
    }
    for (std::int64_t i = 0; i < mono.frames; ++i)
      joined.samples[static_cast<std::size_t>(i * count + c)] =
          mono.samples[static_cast<std::size_t>(i)];
  }
  return save(out, joined) ? 0 : 1;
}

int same(const char* a, const char* b, std::int64_t from) {
  Audio x, y;
  if (!load(a, x) || !load(b, y)) return 1;
  if (from > 0 && x.channels == y.channels && from + y.frames <= x.frames) {
    const auto begin = x.samples.begin() + static_cast<std::ptrdiff_t>(from * x.channels);
    x.samples.assign(begin, begin + static_cast<std::ptrdiff_t>(y.frames * y.channels));
    x.frames = y.frames;
  }
  if (x.channels != y.channels || x.frames != y.frames || x.rate != y.rate) {
    std::printf("differ: %d channels, %lld frames at %d Hz against %d, %lld at %d\n", x.channels,
                static_cast<long long>(x.frames), x.rate, y.channels,
                static_cast<long long>(y.frames), y.rate);
    return 1;
  }
  std::int64_t count = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < x.samples.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(x.samples[i]) != std::bit_cast<std::uint32_t>(y.samples[i])) {
      if (count++ == 0) first = i;
    }
  }
  if (count > 0) {
    const auto channels = static_cast<std::size_t>(x.channels);
    std::printf("differ: %lld samples, the first at frame %zu of channel %zu: %.9g against %.9g\n",
                static_cast<long long>(count), first / channels, first % channels,
                static_cast<double>(x.samples[first]), static_cast<double>(y.samples[first]));
    return 1;
  }
  std::printf("same: %lld frames of %d channels\n", static_cast<long long>(x.frames), x.channels);
  return 0;
}

int peaks(const char* path) {
  Audio audio;
  if (!load(path, audio)) return 1;
  std::printf("peaks");
  for (int c = 0; c < audio.channels; ++c) {
    float peak = 0.0f;
    for (std::int64_t i = 0; i < audio.frames; ++i)
      peak = std::fmax(peak,
                       std::fabs(audio.samples[static_cast<std::size_t>(i * audio.channels + c)]));
    std::printf(" %.1f", 20.0 * std::log10(static_cast<double>(peak)));
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "signal" && argc == 4) return signal(argv[2], std::atof(argv[3]));
  if (command == "spread" && argc > 3) return spread(argv[2], argv + 3, argc - 3);
  if (command == "join" && argc > 3) return join(argv[2], argv + 3, argc - 3);
  if (command == "same" && (argc == 4 || argc == 5))
    return same(argv[2], argv[3], argc == 5 ? std::atoll(argv[4]) : 0);
  if (command == "peaks" && argc == 3) return peaks(argv[2]);
  std::fprintf(stderr,
               "usage: ardour_wav signal OUT.wav SECONDS | spread IN.wav MONO... | "
               "join OUT.wav MONO... | same A.wav B.wav [FROM] | peaks FILE.wav\n");
  return 2;
}
