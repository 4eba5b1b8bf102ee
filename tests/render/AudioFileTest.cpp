/*
 * Checks the rules that decide how rendered samples and channels are stored in an audio file, by
 * calling the functions directly; the tests create no files themselves. Each test is a table: a
 * row holds the inputs and the expected answer, and a loop makes the call under a trace that names
 * the row. The tables cover rounding and clamping of samples, the choice of libsndfile format from
 * name, type and input, the move to RF64 for long WAVs, and the order and map of channels. In the
 * format tables 0 means refused, and a refusal must come with an error text.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>

#include "AudioFile.h"

namespace qorv::render {
namespace {

TEST(AudioFile, PcmIsRoundedToTheNearestStepWithinFullScale) {
  struct Case {
    float x;
    int bits;
    long long step;  // the quantized value before it is moved to the top bits
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Dividing by a power of two is exact in float, so 1.5f / 32768.0f is precisely one and a half
  // steps at 16 bits. 8388606.5 still fits a float's 24 significant bits, which makes the last row
  // a true tie just below full scale.
  const Case cases[] = {
      {1.0f, 16, 32767},
      {-1.0f, 16, -32768},
      {0.5f, 16, 16384},
      {1.5f, 16, 32767},
      {-7.0f, 16, -32768},
      {nan, 16, 0},
      {0.5f / 32768.0f, 16, 0},  // a half step goes to the even neighbour
      {1.5f / 32768.0f, 16, 2},
      {-1.0f, 24, -8388608},
      {1.0f, 24, 8388607},
      {1.0f, 32, 2147483647},
      {-1.0f, 32, -2147483648LL},
      {0.25f, 8, 32},
      {inf, 24, 8388607},
      {-inf, 24, -8388608},
      {1e30f, 32, 2147483647},
      {2.5f / 8388608.0f, 24, 2},
      {-2.5f / 8388608.0f, 24, -2},
      {3.5f / 8388608.0f, 24, 4},
      {(8388606.5f) / 8388608.0f, 24, 8388606},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " at " << c.bits << " bits");
    // Samples sit in the top bits of an int: step 16384 at 16 bits becomes 16384 * 65536 =
    // 1073741824. The product is formed in long long, and the lowest step, -32768 * 65536, lands
    // exactly on the smallest int.
    const int expected = static_cast<int>(c.step * (1LL << (32 - c.bits)));
    EXPECT_EQ(quantizeToPcm(c.x, c.bits), expected);
    int many = 0;  // the block form the writer uses
    // Given a block of one sample, the block overload must agree with the single-value one on each
    // row, so a change to the rounding of either shows here.
    quantizeToPcm(&c.x, &many, 1, c.bits);
    EXPECT_EQ(many, expected);
  }
}

TEST(AudioFile, OutputFormatFollowsNameAndChoice) {
  // The fields are frames, sample rate, channels and libsndfile format. The differences matter
  // further down: six channels make MP3 refuse wavFloat, and 44100 Hz makes Opus refuse flac24.
  const AudioInfo wavFloat{100, 48000, 6, SF_FORMAT_WAV | SF_FORMAT_FLOAT};
  const AudioInfo flac24{100, 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24};
  const AudioInfo oggIn{100, 48000, 2, SF_FORMAT_OGG | SF_FORMAT_OPUS};
  struct Case {
    std::string name;
    AudioInfo input;
    SampleFormat choice;
    int format;  // 0: refused
    // 0 stands for no --type. A row may set a bare container, such as SF_FORMAT_WAV, or a
    // container with its encoding, such as Ogg with Opus.
    int type = 0;
    bool keepMask = false;
  };
  const Case cases[] = {
      {"out.wav", wavFloat, SampleFormat::Input, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"out.WAV", flac24, SampleFormat::Input, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {"out.aiff", wavFloat, SampleFormat::Pcm16, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"out.aif", flac24, SampleFormat::Double, SF_FORMAT_AIFF | SF_FORMAT_DOUBLE},
      {"out.flac", wavFloat, SampleFormat::Pcm24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"out.au", flac24, SampleFormat::Input, SF_FORMAT_AU | SF_FORMAT_PCM_24},
      // A name that says nothing writable is refused, whatever the input was.
      {"dir.x/out", flac24, SampleFormat::Input, 0},
      {"out.wma", flac24, SampleFormat::Input, 0},
      {"out.raw", flac24, SampleFormat::Input, 0},
      {"out.w64", wavFloat, SampleFormat::Input, SF_FORMAT_W64 | SF_FORMAT_FLOAT},
      {"out.rf64", flac24, SampleFormat::Input, SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
      {"out.caf", flac24, SampleFormat::Double, SF_FORMAT_CAF | SF_FORMAT_DOUBLE},
      // A lossy container has its encoding; a lossy input gives float, or 24-bit to FLAC.
      {"out.ogg", flac24, SampleFormat::Input, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"out.opus", wavFloat, SampleFormat::Input, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {"out.mp3", flac24, SampleFormat::Input, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {"out.mp3", flac24, SampleFormat::Pcm16, 0},
      {"out.mp3", wavFloat, SampleFormat::Input, 0},  // six channels
      {"out.opus", flac24, SampleFormat::Input, 0},   // 44.1 kHz
      {"out.wav", oggIn, SampleFormat::Input, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"out.flac", oggIn, SampleFormat::Input, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"-", oggIn, SampleFormat::Input, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {"out.wav", oggIn, SampleFormat::Input, SF_FORMAT_OGG | SF_FORMAT_OPUS,
       SF_FORMAT_OGG | SF_FORMAT_OPUS},
      // --type decides over the name.
      {"out.mp3", flac24, SampleFormat::Input, SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_WAV},
      {"out", wavFloat, SampleFormat::Input, SF_FORMAT_RAW | SF_FORMAT_FLOAT, SF_FORMAT_RAW},
      // Standard output without a type: the input's.
      {"-", flac24, SampleFormat::Input, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      // A WAV keeps a channel mask as WAVE_FORMAT_EXTENSIBLE.
      {"out.wav", wavFloat, SampleFormat::Input, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 0, true},
      {"out.flac", wavFloat, SampleFormat::Input, 0},
      {"out.flac", flac24, SampleFormat::Pcm32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(outputFormat(c.name, c.type, c.input, c.choice, c.keepMask, error), c.format)
        << error;
    // Works in both directions: a refusal without a reason fails, and so does an error text left
    // behind by a choice that succeeded.
    EXPECT_EQ(error.empty(), c.format != 0);
  }
}

// The size is computed from the frames, so no 4 GiB file is needed.
TEST(AudioFile, AWavThatWouldPass4GiBIsWrittenAsRf64) {
  // 6 channels of 24-bit PCM: 18 bytes a frame.
  constexpr std::int64_t kFits = (0xFFFFFFFFll - 4096) / 18, kPasses = kFits + 1;
  // kFits is 4294963199 / 18 = 238609066 frames, or 4294963188 bytes; one frame more passes the
  // limit, which keeps 4096 bytes free below 4 GiB. The rows therefore test both sides of the
  // boundary one frame apart.
  struct Case {
    std::string name;
    std::int64_t frames;
    int subtype;
    bool keepMask;
    int format;  // 0: refused
    bool noted;
  };
  const Case cases[] = {
      {"out.wav", kFits, SF_FORMAT_PCM_24, false, SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
      {"out.wav", kPasses, SF_FORMAT_PCM_24, false, SF_FORMAT_RF64 | SF_FORMAT_PCM_24, true},
      {"out.wav", kPasses, SF_FORMAT_PCM_24, true, SF_FORMAT_RF64 | SF_FORMAT_PCM_24, true},
      // Half the bytes a sample: the same frames still fit.
      {"out.wav", kPasses, SF_FORMAT_PCM_16, false, SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
      {"out.wav", kPasses, SF_FORMAT_DOUBLE, false, SF_FORMAT_RF64 | SF_FORMAT_DOUBLE, true},
      {"out.aiff", kPasses, SF_FORMAT_PCM_24, false, 0, false},
      {"out.w64", kPasses, SF_FORMAT_PCM_24, false, SF_FORMAT_W64 | SF_FORMAT_PCM_24, false},
      {"out.flac", kPasses, SF_FORMAT_PCM_24, false, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.frames));
    // The row's subtype goes in as the input's encoding, and SampleFormat::Input carries it over,
    // so it alone sets the bytes per frame: 12 for PCM_16, 18 for PCM_24 and 48 for double.
    const AudioInfo input{c.frames, 48000, 6, SF_FORMAT_WAV | c.subtype};
    std::string error, note;
    EXPECT_EQ(outputFormat(c.name, 0, input, SampleFormat::Input, c.keepMask, error, {}, &note),
              c.format)
        << error;
    EXPECT_EQ(!note.empty(), c.noted) << note;
    if (c.noted) {
      EXPECT_NE(note.find("written as RF64"), std::string::npos) << note;
    }
    // AIFF sizes are 32-bit and a name ending in .aiff cannot be served by RF64, so the refusal
    // has to name containers that take the length.
    if (c.format == 0) {
      EXPECT_NE(error.find("name it .rf64, .w64 or .caf"), std::string::npos) << error;
    }
  }
}

// Checks what a container does with a speaker layout: store it as it is, reorder it, record a map,
// warn that the layout is lost, or refuse. The outcome depends on the format and the speakers
// alone.
TEST(AudioFile, ChannelsArePlacedAsTheContainerExpects) {
  constexpr int L = SF_CHANNEL_MAP_LEFT, R = SF_CHANNEL_MAP_RIGHT, C = SF_CHANNEL_MAP_CENTER,
                Lfe = SF_CHANNEL_MAP_LFE, Ls = SF_CHANNEL_MAP_REAR_LEFT,
                Rs = SF_CHANNEL_MAP_REAR_RIGHT, Sl = SF_CHANNEL_MAP_SIDE_LEFT,
                Sr = SF_CHANNEL_MAP_SIDE_RIGHT, Cs = SF_CHANNEL_MAP_REAR_CENTER;
  const int vorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS, opus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
  struct Case {
    const char* name;
    int format;
    std::vector<int> speakers;
    // order[i] is the input channel that goes to stored position i, and empty means no reordering.
    // For opus_51, {0, 2, 1, 4, 5, 3} turns L R C LFE Ls Rs into L C R Ls Rs LFE. map is the
    // channel map to record, and empty means none.
    std::vector<int> order, map;
    const char* warning;  // a part of it; "" for none
    bool refused = false;
  };
  const Case cases[] = {
      {"wavex_51", SF_FORMAT_WAVEX, {L, R, C, Lfe, Ls, Rs}, {}, {L, R, C, Lfe, Ls, Rs}, ""},
      {"wavex_hexagonal", SF_FORMAT_WAVEX, {L, R, C, Ls, Rs, Cs}, {}, {L, R, C, Ls, Rs, Cs}, ""},
      // CAF's 5.1 has surround speakers: a side pair is stored as the rear one.
      {"caf_51_side", SF_FORMAT_CAF, {L, R, C, Lfe, Sl, Sr}, {}, {L, R, C, Lfe, Ls, Rs}, ""},
      {"caf_hexagonal", SF_FORMAT_CAF, {L, R, C, Ls, Rs, Cs}, {}, {}, "CAF cannot record"},
      {"flac_51_side", SF_FORMAT_FLAC, {L, R, C, Lfe, Sl, Sr}, {}, {}, ""},
      {"flac_30_music", SF_FORMAT_FLAC, {L, R, Cs}, {}, {}, "which readers take as L R C"},
      {"w64_hexagonal", SF_FORMAT_W64, {L, R, C, Ls, Rs, Cs}, {}, {}, "W64 cannot record"},
      {"vorbis_mono", vorbis, {SF_CHANNEL_MAP_MONO}, {}, {}, ""},
      {"vorbis_stereo", vorbis, {L, R}, {}, {}, ""},
      {"vorbis_30", vorbis, {L, R, C}, {0, 2, 1}, {}, ""},
      {"vorbis_quad", vorbis, {L, R, Ls, Rs}, {}, {}, ""},
      {"vorbis_50", opus, {L, R, C, Ls, Rs}, {0, 2, 1, 3, 4}, {}, ""},
      {"opus_51", opus, {L, R, C, Lfe, Ls, Rs}, {0, 2, 1, 4, 5, 3}, {}, ""},
      {"opus_31", opus, {L, R, C, Lfe}, {}, {}, "Opus cannot record the channel layout L R C LFE"},
      {"vorbis_hexagonal", vorbis, {L, R, C, Ls, Rs, Cs}, {}, {}, "keeps only the lowest", true},
      {"mp3_stereo", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, {L, R}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChannelPlacement p = placeChannels(c.format, c.speakers);
    EXPECT_EQ(p.order, c.order);
    EXPECT_EQ(p.map, c.map);
    // A refused row looks for its text in the refusal, the others in the warning; the last check
    // of the loop makes sure that no other row is refused.
    const std::string& said = c.refused ? p.refusal : p.warning;
    EXPECT_EQ(said.empty(), *c.warning == '\0') << said;
    // For a row with no text this search holds trivially, since an empty string is found at
    // position 0. The line above is what catches an unwanted warning.
    EXPECT_NE(said.find(c.warning), std::string::npos) << said;
    EXPECT_EQ(p.refusal.empty(), !c.refused);
  }
  // Reading undoes what writing does.
  EXPECT_EQ(readOrder(opus, 6), (std::vector<int>{0, 2, 1, 5, 3, 4}));
  // Swapping the second and third channels is its own inverse, so three channels read with the
  // order they were written with. For six it differs: LFE, stored last, is fetched from position 5
  // into position 3.
  EXPECT_EQ(readOrder(vorbis, 3), (std::vector<int>{0, 2, 1}));
  EXPECT_TRUE(readOrder(vorbis, 4).empty());
  EXPECT_TRUE(readOrder(SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 6).empty());
}

}  // namespace
}  // namespace qorv::render
