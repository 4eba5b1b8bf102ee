// Audio files for the renderer. AudioFile.cpp and Container.cpp are the only
// files that know libsndfile; formats travel as plain integers.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Container.h"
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

// Whether the samples are stored as floating point, and so may be NaN or infinite.
bool samplesCanBeNonFinite(int format);

// The output's format: the container from `type` (a --type choice) or else
// the name's extension; for standard output ("-") without a type, the
// input's. The sample type from choice or else the input's (a lossy
// container has its own; a lossy input gives float, or 24-bit PCM to FLAC).
// A WAV keeps the input's channel mask when it has one, and becomes RF64
// when it would pass 4 GiB (then `note` says so). 0 and a message (without
// the file name) when the name says nothing writable or the container
// cannot hold the samples, channels, rate or size, or take the encoding.
int outputFormat(const std::string& outputPath, int type, const AudioInfo& input,
                 SampleFormat choice, bool keepChannelMask, std::string& error,
                 const Encoding& encoding = {}, std::string* note = nullptr);

class AudioReader {
 public:
  // "-" reads standard input. Anything else must be a regular file: it is
  // opened without blocking, so a FIFO or device is refused instead of
  // waited on. Null and a message (without the path) when the file cannot be
  // read as audio.
  static std::unique_ptr<AudioReader> open(const std::string& path, std::string& error);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const AudioInfo& info() const { return info_; }
  // The frames the file's header claims, which may exceed those it holds
  // (info().frames); equal when the header cannot tell more.
  std::int64_t promisedFrames() const { return promised_; }
  // Interleaved samples at full scale ±1.0; answers the frames read (0 at the end, -1 on error).
  std::int64_t read(float* interleaved, std::int64_t frames);
  // Back to the first frame of the same open file; false for a stream.
  bool rewind();
  bool seekable() const { return seekable_; }
  // True when the file is now shorter than when it was opened.
  bool shrank() const;
  std::string error() const;
  // libsndfile's channel map codes, empty when the file has none.
  const std::vector<int>& channelMap() const { return channelMap_; }

 private:
  AudioReader() = default;
  struct File;
  std::unique_ptr<File> file_;
  AudioInfo info_;
  std::int64_t promised_ = 0;
  off_t sizeAtOpen_ = 0;
  bool seekable_ = false;
  std::vector<int> channelMap_;
  // Ogg's channels come in Vorbis's order; read() gives them in WAV's.
  std::vector<int> order_;
  std::vector<float> frame_;
};

class AudioWriter {
 public:
  // Writes to fd (which it then owns and closes). PCM is rounded to the
  // nearest step (after triangular dither of one step, when asked) and
  // limited to full scale. A channel map sized to the channels (the
  // speakers of the channels as written to it) is stored where the
  // container can hold one, and decides the order where the container's
  // is fixed (placeChannels). A lossy encoder takes `encoding`.
  static std::unique_ptr<AudioWriter> create(int fd, const AudioInfo& info,
                                             const std::vector<int>& channelMap, Dither dither,
                                             std::string& error, const Encoding& encoding = {});
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  bool write(const float* interleaved, std::int64_t frames);

  // write() in two steps, so that one thread can prepare the next frames
  // while another writes these: encode() orders, dithers and rounds them
  // (the dither's sequence follows the calls, so encode them in order),
  // writeEncoded() hands them to libsndfile.
  struct Encoded {
    std::vector<int> pcm;
    std::vector<float> samples;  // a float output's, ordered
    std::int64_t frames = 0;
  };
  void encode(const float* interleaved, std::int64_t frames, Encoded& out);
  bool writeEncoded(const Encoded& block);
  // Finishes the header and closes the file (synced when it is a regular
  // file); false on an error.
  bool close();
  std::string error() const;

 private:
  AudioWriter() = default;
  struct File;
  std::unique_ptr<File> file_;
  int channels_ = 0;
  int pcmBits_ = 0;  // 0: handed to libsndfile as float
  Dither dither_ = Dither::None;
  std::uint64_t noise_ = 0;  // the dither generator's state, the same start for every file
  std::vector<int> order_;   // placeChannels' order; empty: as given
  Encoded encoded_;          // write()'s
  std::string error_;
};

// libsndfile's channel map for a layout, so that written files say which
// speaker each channel feeds.
std::vector<int> channelMapFor(std::span<const Speaker> speakers);

// Quantizes x to a signed PCM step of `bits` (8 … 32) and places it in the
// top bits of an int, the form libsndfile takes for every PCM width.
// Inline, its scale without a library call: it runs once per written sample.
inline int quantizeToPcm(float x, int bits) {
  const auto scale = static_cast<double>(std::int64_t{1} << (bits - 1));
  double q = std::nearbyint(static_cast<double>(x) * scale);
  if (std::isnan(q)) q = 0.0;
  q = std::clamp(q, -scale, scale - 1.0);
  return static_cast<int>(static_cast<std::int64_t>(q) * (std::int64_t{1} << (32 - bits)));
}
// The same for n samples at once, without a call to libm per sample.
void quantizeToPcm(const float* x, int* out, std::size_t n, int bits);

}  // namespace qorv::render
