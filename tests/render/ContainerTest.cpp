// Every container qorv-render writes, read back as a user's tools read it:
// by libsndfile and by ffmpeg. Each channel carries a tone of its own, so a
// channel written in the wrong place shows by its frequency.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "RunRenderer.h"
#include "Support.h"

namespace qorv::render::test {
namespace {

constexpr int kRate = 48000;
// One second at kRate, but the count stays the same at other rates, so the 96 kHz case lasts half
// a second and the 24 kHz case two seconds.
constexpr std::size_t kFrames = 48000;
// L R C LFE Ls Rs, in WAV's order.
constexpr double kTones[] = {500.0, 700.0, 900.0, 80.0, 1100.0, 1300.0};
// Low enough to stay clear of clamping: the largest factor the fake plug-in applies to six
// channels is 1.625, which gives 0.40625.
constexpr float kAmplitude = 0.25f;

const std::vector<int> k51 = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,
                              SF_CHANNEL_MAP_CENTER,    SF_CHANNEL_MAP_LFE,
                              SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
// Six channels like 5.1 but without an LFE: position 3 holds the left rear speaker. A container
// that takes any six channels for 5.1 would mislabel it or, if lossy, filter it like an LFE.
const std::vector<int> kHexagonal = {SF_CHANNEL_MAP_LEFT,       SF_CHANNEL_MAP_RIGHT,
                                     SF_CHANNEL_MAP_CENTER,     SF_CHANNEL_MAP_REAR_LEFT,
                                     SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_REAR_CENTER};
const std::vector<int> k60 = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,
                              SF_CHANNEL_MAP_CENTER,    SF_CHANNEL_MAP_REAR_CENTER,
                              SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};

// Channel c carries kTones[c], so at most six channels are possible. The format defaults to WAVEX,
// which can store a speaker mask; tests that want a plain WAV change it before writing.
Audio tones(int channels, int rate) {
  Audio a;
  a.sampleRate = rate;
  a.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_24;
  a.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(kFrames));
  for (int c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < kFrames; ++i)
      a.channels[c][i] =
          kAmplitude *
          static_cast<float>(std::sin(2.0 * std::numbers::pi * kTones[c] * static_cast<double>(i) /
                                      static_cast<double>(rate)));
  return a;
}

// The amplitude of a tone over the middle half of a channel (clear of the
// codecs' start and end).
double toneAmplitude(const std::vector<float>& x, double hz, int rate) {
  // Correlates the signal with a complex wave of the wanted frequency. Using both sine and cosine
  // makes the result independent of phase, so a delay added by a codec does not matter. A tone of
  // amplitude A over N samples sums to A * N / 2, hence the factor 2 / N at the end.
  std::complex<double> sum;
  // For 48000 frames this is 12000 to 36000, half a second at 48 kHz. Each tone then completes
  // whole cycles, 40 of them at 80 Hz, so the tones hardly disturb one another's measurement.
  const std::size_t from = x.size() / 4, to = x.size() * 3 / 4;
  for (std::size_t i = from; i < to; ++i)
    sum += static_cast<double>(x[i]) *
           std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
  return 2.0 * std::abs(sum) / static_cast<double>(to - from);
}

// Which of the tones a channel carries: the index of the strongest, with
// its amplitude and how far the next strongest stays below it (dB).
int toneOf(const std::vector<float>& x, int rate, double& amplitude, double& apartDb) {
  // Stays -1 if the channel is silent, because no amplitude is then greater than 0; such a channel
  // matches no expected tone.
  int best = -1;
  amplitude = 0.0;
  double second = 0.0;
  for (int k = 0; k < 6; ++k) {
    const double a = toneAmplitude(x, kTones[k], rate);
    if (a > amplitude) {
      // The former best becomes the runner-up. Without this step a channel whose tones grow in
      // strength would report too large a distance.
      second = amplitude;
      amplitude = a;
      best = k;
    } else {
      second = std::max(second, a);
    }
  }
  // The floor of 1e-12 avoids a division by zero when the other tones are entirely absent.
  apartDb = 20.0 * std::log10(amplitude / std::max(second, 1e-12));
  return best;
}

// Decoded by ffmpeg to planar float; the raw container needs its format named.
std::vector<std::vector<float>> decodeWithFfmpeg(const std::string& path, int channels, int rate,
                                                 const TempDir& dir,
                                                 const std::vector<std::string>& inputFormat) {
  // ffmpeg applies options to the file that follows them, so the input format has to come before
  // -i. With -nostdin it leaves the test's standard input alone.
  std::vector<std::string> args = {findProgram("ffmpeg"), "-v", "error", "-nostdin"};
  args.insert(args.end(), inputFormat.begin(), inputFormat.end());
  // Opus decodes at 48 kHz whatever it was made from.
  args.insert(args.end(), {"-i", path, "-ar", std::to_string(rate), "-f", "f32le", "-c:a",
                           "pcm_f32le", "decoded.f32"});
  const RunResult r = run(args, dir.path().string());
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  // Read into memory and deleted at once, so the next decode in the same folder starts without an
  // old result that could be taken for its own.
  const std::string bytes = readFile(dir / "decoded.f32");
  std::filesystem::remove(dir / "decoded.f32");
  // Whole frames only: the integer divisions drop an incomplete frame at the end.
  const std::size_t n = bytes.size() / sizeof(float) / static_cast<std::size_t>(channels);
  std::vector<std::vector<float>> planar(static_cast<std::size_t>(channels), std::vector<float>(n));
  // Sample c of frame i lies at index i * channels + c. memcpy is used because a string's bytes
  // are not typed as floats; the values are taken in little-endian order, as written by f32le.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < planar.size(); ++c)
      std::memcpy(&planar[c][i], bytes.data() + (i * planar.size() + c) * sizeof(float),
                  sizeof(float));
  return planar;
}

// ffprobe's channels and channel_layout of the first stream.
std::pair<int, std::string> probe(const std::string& path, const TempDir& dir,
                                  const std::vector<std::string>& inputFormat) {
  // Asks for plain key=value lines and picks out the two keys below. A key that does not appear
  // leaves 0 or an empty string, which then fails the caller's comparison.
  std::vector<std::string> args = {findProgram("ffprobe"), "-v", "error"};
  args.insert(args.end(), inputFormat.begin(), inputFormat.end());
  args.insert(args.end(), {"-show_entries", "stream=channels,channel_layout", "-of",
                           "default=noprint_wrappers=1", path});
  const RunResult r = run(args, dir.path().string());
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  int channels = 0;
  std::string layout;
  std::size_t at = 0;
  while (at < r.out.size()) {
    // When the last line has no newline, find returns npos and min turns that into the end of the
    // text, so the line is still read and the loop ends.
    const std::size_t end = std::min(r.out.find('\n', at), r.out.size());
    const std::string line = r.out.substr(at, end - at);
    if (line.starts_with("channels=")) channels = std::stoi(line.substr(9));
    if (line.starts_with("channel_layout=")) layout = line.substr(15);
    at = end + 1;
  }
  return {channels, layout};
}

// A raw file has no header, so rate, channels and encoding must be set before opening. 24-bit PCM
// is right because the inputs have it and the raw case passes no --format.
Audio readRaw(const std::string& path, int channels) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = channels;
  info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_24;
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  Audio a;
  // An empty Audio has no channels, so the caller's check of the channel count stops the test
  // there.
  if (sf == nullptr) return a;
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames * channels));
  sf_readf_float(sf, interleaved.data(), info.frames);
  sf_close(sf);
  a.sampleRate = kRate;
  a.format = info.format;
  a.channels.assign(static_cast<std::size_t>(channels),
                    std::vector<float>(static_cast<std::size_t>(info.frames)));
  // libsndfile delivers interleaved frames; they are split so that the raw file can be checked
  // like the others, channel by channel.
  for (std::size_t i = 0; i < a.frames(); ++i)
    for (std::size_t c = 0; c < a.channels.size(); ++c)
      a.channels[c][i] = interleaved[i * a.channels.size() + c];
  return a;
}

// Returns the speaker positions recorded in the file, or an empty list if there are none. A file
// that cannot be opened gives an empty list too, so a test expecting no map relies on its other
// checks to notice that.
std::vector<int> storedMap(const std::string& path) {
  SF_INFO info{};
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  if (sf == nullptr) return {};
  std::vector<int> map(static_cast<std::size_t>(info.channels));
  // The command takes the size in bytes, not in entries, and it must match the channel count
  // exactly.
  const bool has = sf_command(sf, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                              static_cast<int>(map.size() * sizeof(int))) == SF_TRUE;
  sf_close(sf);
  return has ? map : std::vector<int>{};
}

// The identity: each channel comes back at the position it has in a WAV.
const std::vector<int> kWavOrder = {0, 1, 2, 3, 4, 5};
// What libsndfile reads from Ogg: Vorbis's order, L C R Ls Rs LFE.
const std::vector<int> kVorbisOrder = {0, 2, 1, 4, 5, 3};

struct ContainerCase {
  const char* name;
  int channels, rate;
  std::vector<int> inputMap;  // empty: a plain WAV
  const char* output;
  std::vector<std::string> options;
  int container;  // libsndfile's major format read back
  bool lossless;
  const char* ffmpegLayout;    // ffprobe's channel_layout; "" for raw, which has none to tell
  // Used for Ogg Vorbis, where ffmpeg's result may be up to 2048 frames short; the other
  // containers must give the full length.
  std::size_t ffmpegSlack;     // frames ffmpeg may decode fewer than were written
  std::vector<int> readOrder;  // the tone (WAV index) of each channel libsndfile reads
  std::vector<int> map;        // the channel map libsndfile reads back; empty: none
  const char* warning;         // "" for none
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

constexpr int WAVEX = SF_FORMAT_WAVEX, W64 = SF_FORMAT_W64, RF64 = SF_FORMAT_RF64,
              AIFF = SF_FORMAT_AIFF, CAF = SF_FORMAT_CAF, FLAC = SF_FORMAT_FLAC,
              OGG = SF_FORMAT_OGG, MPEG = SF_FORMAT_MPEG, AU = SF_FORMAT_AU, RAW = SF_FORMAT_RAW,
              WAV = SF_FORMAT_WAV;

// readOrder names the tone to expect. For ogg_51, {0, 2, 1, 4, 5, 3} means the second channel read
// carries kTones[2], 900 Hz, and the sixth kTones[3], 80 Hz. The layout is ffprobe's own wording,
// which differs between containers for the same six channels: 5.1 for RF64 and 5.1(side) for FLAC.
const ContainerCase kContainerCases[] = {
    {"wavex_51", 6, kRate, k51, "out.wav", {}, WAVEX, true, "5.1", 0, kWavOrder, k51, ""},
    // libsndfile writes W64 without a mask; its channels are in WAV's order.
    {"w64_51", 6, kRate, k51, "out.w64", {}, W64, true, "unknown", 0, kWavOrder, {}, ""},
    {"rf64_51", 6, kRate, k51, "out.rf64", {}, RF64, true, "5.1", 0, kWavOrder, k51, ""},
    {"aiff_51", 6, kRate, k51, "out.aiff", {}, AIFF, true, "5.1(side)", 0, kWavOrder, k51, ""},
    {"caf_51", 6, kRate, k51, "out.caf", {}, CAF, true, "5.1(side)", 0, kWavOrder, k51, ""},
    {"caf_by_type",
     6,
     kRate,
     k51,
     "out.data",
     {"--type", "caf"},
     CAF,
     true,
     "5.1(side)",
     0,
     kWavOrder,
     k51,
     ""},
    // FLAC defines 5.1 as WAV's order.
    {"flac_51", 6, kRate, k51, "out.flac", {}, FLAC, true, "5.1(side)", 0, kWavOrder, {}, ""},
    {"ogg_51", 6, kRate, k51, "out.ogg", {}, OGG, false, "5.1", 2048, kVorbisOrder, {}, ""},
    {"opus_51",
     6,
     kRate,
     k51,
     "out.opus",
     {"--quality", "0.8"},
     OGG,
     false,
     "5.1",
     0,
     kVorbisOrder,
     {},
     ""},
    {"au_51", 6, kRate, k51, "out.au", {}, AU, true, "unknown", 0, kWavOrder, {}, ""},
    {"raw_51", 6, kRate, k51, "out.pcm", {"--type", "raw"}, RAW, true, "", 0, kWavOrder, {}, ""},
    // Without a mask the channels are 5.1 in WAV's order, and say so where they can.
    // A plain WAV, as the input was: no mask to tell ffprobe the layout.
    {"plain_to_wav", 6, kRate, {}, "out.wav", {}, WAV, true, "unknown", 0, kWavOrder, {}, ""},
    {"plain_to_caf", 6, kRate, {}, "out.caf", {}, CAF, true, "5.1(side)", 0, kWavOrder, k51, ""},
    {"plain_to_ogg",
     6,
     kRate,
     {},
     "out.ogg",
     {"--quality", "0.3"},
     OGG,
     false,
     "5.1",
     2048,
     kVorbisOrder,
     {},
     ""},
    {"mp3_stereo",
     2,
     44100,
     {},
     "out.mp3",
     {"--quality", "0.6", "--bitrate-mode", "constant"},
     MPEG,
     false,
     "stereo",
     0,
     {0, 1},
     {},
     ""},
    {"opus_stereo_24k", 2, 24000, {}, "out.opus", {}, OGG, false, "stereo", 0, {0, 1}, {}, ""},
    {"ogg_stereo_96k",
     2,
     96000,
     {},
     "out.ogg",
     {"--quality", "0"},
     OGG,
     false,
     "stereo",
     2048,
     {0, 1},
     {},
     ""},
    {"ogg_quad", 4, kRate, {}, "out.oga", {}, OGG, false, "quad", 2048, {0, 1, 2, 3}, {}, ""},
    {"ogg_three", 3, kRate, {}, "out.ogg", {}, OGG, false, "3.0", 2048, {0, 2, 1}, {}, ""},
    // Masks no plug-in arrangement has are kept where the container can record them...
    {"hexagonal_wavex",
     6,
     kRate,
     kHexagonal,
     "out.wav",
     {},
     WAVEX,
     true,
     "hexagonal",
     0,
     kWavOrder,
     kHexagonal,
     ""},
    {"six_rf64", 6, kRate, k60, "out.rf64", {}, RF64, true, "6.0", 0, kWavOrder, k60, ""},
    // ... and said to be lost where it cannot.
    {"hexagonal_flac",
     6,
     kRate,
     kHexagonal,
     "out.flac",
     {},
     FLAC,
     true,
     "5.1(side)",
     0,
     kWavOrder,
     {},
     "FLAC cannot record the channel layout L R C Ls Rs Cs"},
    {"six_caf",
     6,
     kRate,
     k60,
     "out.caf",
     {},
     CAF,
     true,
     "unknown",
     0,
     kWavOrder,
     {},
     "CAF cannot record the channel layout L R C Cs Sl Sr"},
};

class ContainerRoundTrip : public testing::TestWithParam<ContainerCase> {};

// Renders the tones once and examines the result with two independent readers, so a file that only
// libsndfile understands would fail. Each reader's channels are identified by tone and level, and
// lossless results are also compared sample by sample with a direct run of the plug-in.
TEST_P(ContainerRoundTrip, LibsndfileAndFfmpegFindEachChannelInItsPlace) {
  const ContainerCase& c = GetParam();
  // A missing ffmpeg fails the test rather than skipping it, so half of the check cannot drop out
  // unnoticed.
  ASSERT_FALSE(findProgram("ffmpeg").empty());
  TempDir dir;
  Audio input = tones(c.channels, c.rate);
  // A plain WAV header has no place for a speaker mask, which is what the rows with an empty
  // inputMap need.
  if (c.inputMap.empty()) input.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  writeAudio(dir / "in.wav", input, c.inputMap);
  // Checks the fixture before the program: if the mask were not in the input, a later failure
  // would wrongly point at the render. For the plain rows both sides are empty.
  ASSERT_EQ(storedMap(dir / "in.wav"), c.inputMap) << "the fixture's mask";
  const Audio stored = readAudio(dir / "in.wav");

  std::vector<std::string> args = {"--plugin", FAKE_GOOD, "--gain-db", "0"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), {"in.wav", c.output});
  const RunResult r = render(args, dir);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  // A lost layout is a warning and not an error, so these rows have already passed the check for
  // exit code 0.
  if (*c.warning != '\0') {
    EXPECT_TRUE(contains(r.err, std::string("warning: ") + c.warning)) << r.err;
  } else {
    EXPECT_FALSE(contains(r.err, "cannot record")) << r.err;
  }

  // The fake plug-in scales channel c by 1 + c/8, so that each stays apart.
  const std::vector<std::vector<float>> want = runDirect(FAKE_GOOD, stored, 8192, 0);
  // Half a step of 24-bit PCM, the encoding of the inputs, which the lossless rows keep because
  // none of them passes --format.
  const double halfStep = std::ldexp(1.0, -24) * 1.0001;
  // order[ch] is the tone expected in channel ch, so one check serves both libsndfile's order and
  // ffmpeg's. A fatal assertion inside leaves the lambda alone, and the test goes on to the next
  // reader.
  auto expectTones = [&](const std::vector<std::vector<float>>& got, const std::vector<int>& order,
                         int rate) {
    ASSERT_EQ(got.size(), order.size());
    for (std::size_t ch = 0; ch < got.size(); ++ch) {
      SCOPED_TRACE("channel " + std::to_string(ch));
      double amplitude = 0.0, apartDb = 0.0;
      EXPECT_EQ(toneOf(got[ch], rate, amplitude, apartDb), order[ch]);
      EXPECT_GT(apartDb, 30.0) << "another channel's tone leaks in";
      // The level shows which plug-in channel the tone went through: the LFE tone at index 3 must
      // come out at 0.25 * 1.375 = 0.34375. Channels swapped before the plug-in and swapped back
      // afterwards would have the right tones but the wrong levels, which differ by at least 0.6
      // dB between neighbours.
      const double expected = static_cast<double>(kAmplitude) * (1.0 + 0.125 * order[ch]);
      // Vorbis codes its LFE coarsely: 80 Hz comes back up to 2 dB louder.
      EXPECT_NEAR(20.0 * std::log10(amplitude / expected), 0.0, c.lossless ? 0.01 : 2.5);
    }
  };
  // Compares channel ch with channel ch, without an order. That holds because it is called for
  // lossless rows alone, and those read back in WAV's order.
  auto expectSamples = [&](const std::vector<std::vector<float>>& got) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t ch = 0; ch < got.size(); ++ch) {
      ASSERT_EQ(got[ch].size(), want[ch].size());
      for (std::size_t i = 0; i < got[ch].size(); ++i)
        ASSERT_NEAR(static_cast<double>(got[ch][i]), static_cast<double>(want[ch][i]), halfStep)
            << "channel " << ch << " sample " << i;
    }
  };

  // libsndfile.
  const std::string out = dir / c.output;
  // sf_open cannot recognise a file without a header, so the raw case is opened with its
  // parameters given.
  const Audio back = c.container == RAW ? readRaw(out, c.channels) : readAudio(out);
  EXPECT_EQ(back.format & SF_FORMAT_TYPEMASK, c.container);
  EXPECT_EQ(back.sampleRate, c.rate);
  ASSERT_EQ(static_cast<int>(back.channels.size()), c.channels);
  // Asks for the exact length from the lossy containers too, so the padding an encoder adds at the
  // start and end must be recorded in the file and trimmed on reading.
  EXPECT_EQ(back.frames(), kFrames);
  if (c.container != RAW) {
    EXPECT_EQ(storedMap(out), c.map);
  }
  {
    SCOPED_TRACE("libsndfile");
    expectTones(back.channels, c.readOrder, c.rate);
    if (c.lossless) expectSamples(back.channels);
  }

  // ffmpeg, which puts every layout it knows in its own order: WAV's.
  std::vector<std::string> rawFormat;
  // ffprobe and ffmpeg need the same help with a raw file; for the other containers the list stays
  // empty and they detect the format themselves.
  if (c.container == RAW)
    rawFormat = {"-f", "s24le", "-ar", std::to_string(c.rate), "-ac", std::to_string(c.channels)};
  if (*c.ffmpegLayout != '\0') {
    const auto [channels, layout] = probe(out, dir, rawFormat);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(layout, c.ffmpegLayout);
  }
  const auto decoded = decodeWithFfmpeg(out, c.channels, c.rate, dir, rawFormat);
  ASSERT_EQ(static_cast<int>(decoded.size()), c.channels);
  EXPECT_LE(decoded[0].size(), kFrames);
  // The slack is added on the left instead of being subtracted on the right, which keeps the
  // unsigned arithmetic from going below zero. Together with the line above, the decoded length
  // has to lie between kFrames minus the slack and kFrames.
  EXPECT_GE(decoded[0].size() + c.ffmpegSlack, kFrames);
  // Builds 0, 1, 2 and so on, up to the channel count. kWavOrder cannot be used here because its
  // six entries would not match the rows with two, three or four channels.
  std::vector<int> wavOrder(static_cast<std::size_t>(c.channels));
  for (int ch = 0; ch < c.channels; ++ch) wavOrder[static_cast<std::size_t>(ch)] = ch;
  {
    SCOPED_TRACE("ffmpeg");
    expectTones(decoded, wavOrder, c.rate);
    if (c.lossless) expectSamples(decoded);
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerRoundTrip, testing::ValuesIn(kContainerCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- what a container cannot take ---------------------------------------------

struct RefusalCase {
  const char* name;
  int channels, rate;
  std::vector<int> inputMap;
  std::vector<std::string> args;  // before in.wav and the output
  const char* output;
  int exitCode;
  // A part of the message, compared literally. Several rows include the output's name, so the text
  // must tell the user which file is meant as well as why.
  const char* says;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Covers limits of the encoder, such as channels and sample rates, and options that do not suit
// the chosen container. The quality rows tell two faults apart: 1.01 is a number outside the
// range, while best is no value at all. The layout in hexagonal_ogg is refused with exit code 1,
// the other rows with 2.
const RefusalCase kRefusalCases[] = {
    {"mp3_51", 6, kRate, k51, {}, "out.mp3", 2, "out.mp3: MP3 holds 1 or 2 channels, not 6; "},
    {"opus_44k",
     2,
     44100,
     {},
     {},
     "out.opus",
     2,
     "out.opus: Opus takes only 8, 12, 16, 24 or 48 kHz, not 44100 Hz"},
    {"mp3_96k", 2, 96000, {}, {}, "out.mp3", 2, "MP3 takes only 8, 11.025, 12, 16, 22.05, 24, "},
    {"unknown_type",
     2,
     kRate,
     {},
     {"--type", "wma"},
     "out.wav",
     2,
     "--type: 'wma' is not one of wav, w64, rf64, aiff, caf, flac, ogg, opus, mp3, au, raw"},
    {"quality_above",
     2,
     kRate,
     {},
     {"--quality", "1.01"},
     "out.ogg",
     2,
     "--quality: '1.01' is outside 0 to 1"},
    {"quality_below",
     2,
     kRate,
     {},
     {"--quality", "-0.5"},
     "out.ogg",
     2,
     "--quality: '-0.5' is outside 0 to 1"},
    {"quality_word",
     2,
     kRate,
     {},
     {"--quality", "best"},
     "out.ogg",
     2,
     "--quality needs a value (0 to 1, for Ogg Vorbis, Opus or MP3); 'best' is not one"},
    {"quality_lossless",
     2,
     kRate,
     {},
     {"--quality", "0.5"},
     "out.flac",
     2,
     "out.flac: --quality sets a lossy encoder (Ogg Vorbis, Opus, MP3); FLAC is written"},
    {"bitrate_mode_ogg",
     2,
     kRate,
     {},
     {"--bitrate-mode", "variable"},
     "out.ogg",
     2,
     "--bitrate-mode applies to MP3 only"},
    {"bitrate_mode_word",
     2,
     kRate,
     {},
     {"--bitrate-mode", "fast"},
     "out.mp3",
     2,
     "'fast' is not one of constant, average, variable"},
    {"format_for_lossy",
     2,
     kRate,
     {},
     {"--format", "pcm16"},
     "out.opus",
     2,
     "--format pcm16 does not apply to OGG, Opus"},
    // Vorbis and Opus keep only the lows of a sixth channel: a back centre would go.
    {"hexagonal_ogg",
     6,
     kRate,
     kHexagonal,
     {},
     "out.ogg",
     1,
     "out.ogg: Ogg Vorbis takes 6 channels as 5.1 and keeps only the lowest frequencies of the "
     "LFE; this layout (L R C Ls Rs Cs) would lose"},
};

class ContainerRefusal : public testing::TestWithParam<RefusalCase> {};

// The input is valid in each row, so the refusal has to come from the output or the options.
TEST_P(ContainerRefusal, SaysWhyAndWritesNothing) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  Audio input = tones(c.channels, c.rate);
  if (c.inputMap.empty()) input.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  writeAudio(dir / "in.wav", input, c.inputMap);
  std::vector<std::string> args = {"--plugin", FAKE_GOOD};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.insert(args.end(), {"in.wav", c.output});
  const RunResult r = render(args, dir);
  EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
  EXPECT_TRUE(contains(r.err, c.says)) << r.err;
  // Holds for the refusal with exit code 1 as well: neither an empty output nor a temporary file
  // may remain.
  EXPECT_EQ(snapshot(dir.path()).size(), 1u) << "only the input";
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerRefusal, testing::ValuesIn(kRefusalCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- the encoders' quality ------------------------------------------------------

TEST(ContainerQuality, HigherQualityTakesMoreBytes) {
  TempDir dir;
  Audio input = makeSignal(2, kRate, 96000, 0.8f);
  input.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  writeAudio(dir / "in.wav", input);
  for (const std::string ext : {"ogg", "opus", "mp3"}) {
    SCOPED_TRACE(ext);
    std::uintmax_t size[2] = {};
    for (int q = 0; q < 2; ++q) {
      // The quality is part of the name, so the second render does not overwrite the first and
      // both sizes come from separate files.
      const std::string out = "q" + std::to_string(q) + "." + ext;
      const RunResult r =
          render({"--plugin", FAKE_GOOD, "--quality", q == 0 ? "0" : "1", "in.wav", out}, dir);
      ASSERT_EQ(r.exitCode, 0) << describe(r);
      size[q] = std::filesystem::file_size(dir / out);
    }
    // The best quality must take more than twice the bytes of the lowest. A bare less-than could
    // be satisfied by a small chance difference even if the option had next to no effect.
    EXPECT_LT(size[0] * 2, size[1]) << size[0] << " vs " << size[1] << " bytes";
  }
}

}  // namespace
}  // namespace qorv::render::test
