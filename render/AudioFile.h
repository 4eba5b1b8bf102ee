// Audio files for the renderer. This header and AudioFile.cpp are the only
// place that knows libsndfile; formats travel as plain integers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Layout.h"
#include "Options.h"

namespace qorv::render {

struct AudioInfo {
  std::int64_t frames = 0;
  int sampleRate = 0;
  int channels = 0;
  int format = 0;  // container and sample type, libsndfile's code
};

// "WAV, 16-bit PCM" and the like.
std::string describeFormat(int format);

// The output's format: the container from the name's extension (.wav, .aif,
// .aiff, .flac) or else the input's; the sample type from choice or else the
// input's. 0 and a message when the container cannot hold it.
int outputFormat(const std::string& outputPath, const AudioInfo& input, SampleFormat choice,
                 std::string& error);

class AudioReader {
 public:
  // Null and a message (without the path) when the file cannot be read as audio.
  static std::unique_ptr<AudioReader> open(const std::string& path, std::string& error);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const AudioInfo& info() const { return info_; }
  // Interleaved samples at full scale ±1.0; answers the frames read (0 at the end, -1 on error).
  std::int64_t read(float* interleaved, std::int64_t frames);
  std::string error() const;
  // libsndfile's channel map codes, empty when the file has none.
  const std::vector<int>& channelMap() const { return channelMap_; }

 private:
  AudioReader() = default;
  struct File;
  std::unique_ptr<File> file_;
  AudioInfo info_;
  std::vector<int> channelMap_;
};

class AudioWriter {
 public:
  // Writes to fd (which it then owns and closes). PCM is rounded to the
  // nearest step and limited to full scale.
  static std::unique_ptr<AudioWriter> create(int fd, const AudioInfo& info,
                                             const std::vector<int>& channelMap,
                                             std::string& error);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  bool write(const float* interleaved, std::int64_t frames);
  // Finishes the header and closes the file; false on an error.
  bool close();
  std::string error() const;

 private:
  AudioWriter() = default;
  struct File;
  std::unique_ptr<File> file_;
  int channels_ = 0;
  int pcmBits_ = 0;  // 0: handed to libsndfile as float
  std::vector<int> scratch_;
  std::string error_;
};

// libsndfile's channel map for a layout, so that written files say which
// speaker each channel feeds.
std::vector<int> channelMapFor(std::span<const Speaker> speakers);

// Quantizes x to a signed PCM step of `bits` (8 … 32) and places it in the
// top bits of an int, the form libsndfile takes for every PCM width.
int quantizeToPcm(float x, int bits);

}  // namespace qorv::render
