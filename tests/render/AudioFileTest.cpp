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
  const Case cases[] = {
      {1.0f, 16, 32767},        {-1.0f, 16, -32768},        {0.5f, 16, 16384},
      {1.5f, 16, 32767},        {-7.0f, 16, -32768},        {nan, 16, 0},
      {0.5f / 32768.0f, 16, 0},  // a half step goes to the even neighbour
      {1.5f / 32768.0f, 16, 2}, {-1.0f, 24, -8388608},      {1.0f, 24, 8388607},
      {1.0f, 32, 2147483647},   {-1.0f, 32, -2147483648LL}, {0.25f, 8, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " at " << c.bits << " bits");
    EXPECT_EQ(quantizeToPcm(c.x, c.bits), static_cast<int>(c.step * (1LL << (32 - c.bits))));
  }
}

TEST(AudioFile, OutputFormatFollowsNameAndChoice) {
  const AudioInfo wavFloat{100, 48000, 6, SF_FORMAT_WAV | SF_FORMAT_FLOAT};
  const AudioInfo flac24{100, 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24};
  struct Case {
    std::string name;
    AudioInfo input;
    SampleFormat choice;
    int format;  // 0: refused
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
      {"out.mp3", flac24, SampleFormat::Input, 0},
      {"out.ogg", flac24, SampleFormat::Input, 0},
      {"out.raw", flac24, SampleFormat::Input, 0},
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
    EXPECT_EQ(error.empty(), c.format != 0);
  }
}

}  // namespace
}  // namespace qorv::render
