/*
 * Reads and writes audio files through libsndfile and picks the format an output gets.
 * outputFormat settles container and sample type first; its result goes into the AudioInfo that
 * AudioWriter::create opens with. A reader hands out interleaved floats, reordered where the
 * container has its own channel order. A writer reorders, dithers and rounds in encode(), passes
 * the result on in writeEncoded(), and needs close() to report whether everything reached the
 * file. Both sides keep the descriptor apart from libsndfile's handle, so the handle is closed
 * first.
 */
#include "AudioFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace qorv::render {
namespace {

// libsndfile keeps the error of a failed open in one process-wide variable;
// opens are serialized so that each reads back its own.
std::mutex gOpenMutex;

// Gives 0 for Input, which names no type of its own; outputFormat takes the input's subtype in
// that case and does not call this.
int subtypeFor(SampleFormat choice) {
  switch (choice) {
    case SampleFormat::Pcm16:
      return SF_FORMAT_PCM_16;
    case SampleFormat::Pcm24:
      return SF_FORMAT_PCM_24;
    case SampleFormat::Pcm32:
      return SF_FORMAT_PCM_32;
    case SampleFormat::Float:
      return SF_FORMAT_FLOAT;
    case SampleFormat::Double:
      return SF_FORMAT_DOUBLE;
    case SampleFormat::Input:
      break;
  }
  return 0;
}

// The 0 for everything that is not plain PCM (float, companded, lossy) is also a switch: the
// writer then skips quantizing and dither and hands floats to libsndfile.
int pcmBits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
      return 32;
    default:
      return 0;
  }
}

std::string formatInfoName(int format, int command) {
  SF_FORMAT_INFO info{};
  info.format = format;
  // With a null handle sf_command asks the library itself, so names can be had before a file is
  // open.
  if (sf_command(nullptr, command, &info, sizeof info) != 0 || info.name == nullptr) return "?";
  return info.name;
}

std::string majorName(int format) {
  return formatInfoName(format & SF_FORMAT_TYPEMASK, SFC_GET_FORMAT_INFO);
}

std::string subName(int format) {
  return formatInfoName(format & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO);
}

std::uint32_t le32(const unsigned char* p) {
  // The top byte is widened before its shift: as an int, a value of 0x80 or more moved up 24 bits
  // would not fit. The lower bytes always do.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Reads exactly size bytes or fails; the end of the file and an error both give false. pread
// leaves the descriptor's offset alone, which matters because libsndfile reads through the same
// descriptor.
bool readAt(int fd, off_t at, unsigned char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, at + static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The frames a WAV's data chunk or an AIFF's COMM chunk claims; libsndfile
// quietly trims a claim the file cannot meet. 0 when the header cannot tell.
std::int64_t headerFrames(int fd, int format) {
  const int container = format & SF_FORMAT_TYPEMASK;
  unsigned char head[12];
  // Twelve bytes: the container's id, its size and the form type. The first chunk follows, which
  // is why the walk starts at 12.
  if (!readAt(fd, 0, head, sizeof head)) return 0;
  const bool wav = (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) &&
                   std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
  const bool aiff = container == SF_FORMAT_AIFF && std::memcmp(head, "FORM", 4) == 0;
  if (!wav && !aiff) return 0;
  std::uint32_t blockAlign = 0;
  off_t at = 12;
  // A bounded walk: a header that loops or lies about sizes ends it.
  for (int chunk = 0; chunk < 64; ++chunk) {
    unsigned char ch[8];
    if (!readAt(fd, at, ch, sizeof ch)) return 0;
    const std::uint32_t size = wav ? le32(ch + 4) : be32(ch + 4);
    if (wav && std::memcmp(ch, "fmt ", 4) == 0) {
      // The block align (bytes per frame over all channels) sits at byte 12 of the fmt chunk. The
      // chunk must come before data; otherwise blockAlign is still 0 and the answer is 0 instead
      // of a division by zero.
      unsigned char fmt[16];
      if (size < 16 || !readAt(fd, at + 8, fmt, sizeof fmt)) return 0;
      blockAlign = le16(fmt + 12);
    } else if (wav && std::memcmp(ch, "data", 4) == 0) {
      // For example, 4,000,000 data bytes at 4 bytes per frame claim 1,000,000 frames.
      return blockAlign > 0 ? static_cast<std::int64_t>(size / blockAlign) : 0;
    } else if (aiff && std::memcmp(ch, "COMM", 4) == 0) {
      // COMM begins with a 2-byte channel count; the 4-byte frame count follows it.
      unsigned char comm[6];
      if (size < 6 || !readAt(fd, at + 8, comm, sizeof comm)) return 0;
      return be32(comm + 2);
    }
    // Skips the 8-byte chunk header and the payload, padded to an even length: a chunk of size 5
    // moves on by 14. The sum is made in off_t so that a large size does not wrap in 32 bits.
    at += 8 + static_cast<off_t>(size) + (size & 1);
  }
  return 0;
}

}  // namespace

std::string describeFormat(int format) {
  // libsndfile's names are long ("WAV (Microsoft)"); keep the first word.
  std::string major = majorName(format);
  if (auto sp = major.find(' '); sp != std::string::npos) major.resize(sp);
  return major + ", " + subName(format);
}

bool samplesCanBeNonFinite(int format) {
  const int sub = format & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

// The steps build on each other: container, sample type, channel mask, size, and then the checks.
// The checks come last because the earlier steps may have changed the container, and they must
// judge what will really be written. The error text is set wherever 0 is returned.
int outputFormat(const std::string& outputPath, int type, const AudioInfo& input,
                 SampleFormat choice, bool keepChannelMask, std::string& error,
                 const Encoding& encoding, std::string* note) {
  int container = type;
  if (container == 0) {
    container =
        outputPath == "-" ? (input.format & SF_FORMAT_TYPEMASK) : containerForName(outputPath);
  }
  if (container == 0) {
    error = "the file type cannot be told from the name; name it " + acceptedExtensions() +
            " (or choose one with --type " + acceptedTypes() + ")";
    return 0;
  }
  // A lossy container names its encoding; standard output without a type keeps the input's.
  int subtype = container & SF_FORMAT_SUBMASK;
  // Container and sample type are held apart from here on, so the container can be compared with
  // plain type codes. Masking also drops the input's byte-order bits, leaving the byte order to
  // the container's default.
  container &= SF_FORMAT_TYPEMASK;
  if (formatIsLossy(container)) {
    if (choice != SampleFormat::Input) {
      error = "--format " + std::string(formatName(choice)) + " does not apply to " +
              describeFormat(container | subtype) + " (a lossy encoding of its own)";
      return 0;
    }
    // Happens when the container came without an encoding, as when standard output takes over the
    // input's container.
    if (subtype == 0) subtype = input.format & SF_FORMAT_SUBMASK;
  } else {
    subtype =
        choice == SampleFormat::Input ? (input.format & SF_FORMAT_SUBMASK) : subtypeFor(choice);
    // A decoded lossy input has no sample type of its own: float where the container holds it.
    if (formatIsLossy(input.format) && choice == SampleFormat::Input)
      subtype = container == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
  }
  // The channel mask lives in WAVE_FORMAT_EXTENSIBLE.
  if (container == SF_FORMAT_WAV && keepChannelMask) container = SF_FORMAT_WAVEX;
  // The reverse case: a WAVEX container chosen by type or taken from the input goes back to plain
  // WAV when there is no mask to keep.
  if (container == SF_FORMAT_WAVEX && !keepChannelMask) container = SF_FORMAT_WAV;
  // Measured with the output's sample type, not the input's: 16-bit samples written as float take
  // twice the space, so an input that fits may give an output that does not.
  if (exceeds32BitSizes(input.frames, input.channels, subtype)) {
    // In GiB with one decimal: 5,368,709,120 bytes read as "5.0".
    char size[32];
    std::snprintf(size, sizeof size, "%.1f",
                  static_cast<double>(sampleBytes(input.frames, input.channels, subtype)) /
                      static_cast<double>(std::int64_t{1} << 30));
    // RF64 is WAV with 64-bit sizes, read wherever WAV is; refusing would only
    // make the user run the render again under another name.
    if (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) {
      container = SF_FORMAT_RF64;
      if (note != nullptr)
        *note = "written as RF64 (WAV with 64-bit sizes): its samples take about " +
                std::string(size) + " GiB, past the 4 GiB a WAV header can count";
    } else if (container == SF_FORMAT_AIFF) {
      error = "an AIFF file holds at most 4 GiB and this output needs about " + std::string(size) +
              " GiB; name it .rf64, .w64 or .caf";
      return 0;
    }
  }
  if (std::string why =
          channelsAndRateRefusal(container | subtype, input.channels, input.sampleRate);
      !why.empty()) {
    error = why;
    return 0;
  }
  // libsndfile has the last word on whether this container takes this sample type at this rate and
  // channel count.
  SF_INFO check{};
  check.samplerate = input.sampleRate;
  check.channels = input.channels;
  check.format = container | subtype;
  if (sf_format_check(&check) == 0) {
    error = "the " + majorName(container) + " format cannot hold " + subName(subtype) +
            " samples (choose another --format or file type)";
    return 0;
  }
  if (std::string why = encodingRefusal(check.format, encoding); !why.empty()) {
    error = why;
    return 0;
  }
  return check.format;
}

// ---- reading ---------------------------------------------------------------

struct AudioReader::File {
  // The handle is opened with SF_FALSE, so sf_close leaves the descriptor open and it is closed
  // separately afterwards. Standard input is not owned and stays open.
  SNDFILE* sf = nullptr;
  int fd = -1;
  bool ownsFd = false;
  ~File() {
    if (sf != nullptr) sf_close(sf);
    if (ownsFd && fd >= 0) ::close(fd);
  }
};

// An early return destroys the half-built reader, and File's destructor then releases whatever was
// opened by that point.
std::unique_ptr<AudioReader> AudioReader::open(const std::string& path, std::string& error) {
  std::unique_ptr<AudioReader> reader(new AudioReader);
  reader->file_ = std::make_unique<File>();
  File& f = *reader->file_;
  if (path == "-") {
    f.fd = STDIN_FILENO;
  } else {
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal before the check
    // below refuses it; O_CLOEXEC keeps the descriptor out of programs started later.
    f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (f.fd < 0) {
      error = std::string("cannot open: ") + std::strerror(errno);
      return nullptr;
    }
    f.ownsFd = true;
  }
  struct stat st {};
  // Asks the open descriptor and not the path, so the answer belongs to the file that will be read
  // even if the name is replaced meanwhile.
  if (::fstat(f.fd, &st) != 0) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  if (path != "-") {
    if (S_ISDIR(st.st_mode)) {
      error = "is a folder, not an audio file";
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      error =
          "is not a regular file (a FIFO, device or socket); give a file, or - to read "
          "standard input";
      return nullptr;
    }
    // Regular files never block; the flag only kept a FIFO from hanging the open.
    ::fcntl(f.fd, F_SETFL, ::fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);
  }
  // Standard input counts as seekable too when it is redirected from a regular file.
  reader->seekable_ = S_ISREG(st.st_mode);
  reader->sizeAtOpen_ = st.st_size;
  SF_INFO info{};
  {
    std::lock_guard lock(gOpenMutex);
    f.sf = sf_open_fd(f.fd, SFM_READ, &info, SF_FALSE);
    if (f.sf == nullptr) {
      error = std::string("not a readable audio file (") + sf_strerror(nullptr) + ")";
      return nullptr;
    }
  }
  reader->info_ = {info.frames, info.samplerate, info.channels, info.format};
  // Never below what libsndfile found. If the header claims 1,000,000 frames and the file holds
  // 600,000, promised_ is 1,000,000 and info_.frames stays 600,000. A stream keeps libsndfile's
  // number, as pread cannot go back in it.
  reader->promised_ = info.frames;
  if (reader->seekable_)
    reader->promised_ = std::max<std::int64_t>(info.frames, headerFrames(f.fd, info.format));
  if (info.channels > 0 && info.channels <= 64) {
    std::vector<int> map(static_cast<std::size_t>(info.channels));
    if (sf_command(f.sf, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) == SF_TRUE)
      reader->channelMap_ = std::move(map);
  }
  // A file that states its own channel map is passed on in its own order, with the map to describe
  // it. Only without one is an order looked up; frame_ is sized here so that read() allocates
  // nothing.
  if (reader->channelMap_.empty()) {
    reader->order_ = readOrder(info.format, info.channels);
    reader->frame_.resize(reader->order_.size());
  }
  return reader;
}

// Defined here and not in the header because unique_ptr needs the complete File to delete it.
AudioReader::~AudioReader() = default;

// The buffer must hold frames times channels floats. An error is reported only when no frame came
// back; frames read before a failure are still delivered.
std::int64_t AudioReader::read(float* interleaved, std::int64_t frames) {
  const sf_count_t n = sf_readf_float(file_->sf, interleaved, frames);
  if (n == 0 && sf_error(file_->sf) != SF_ERR_NO_ERROR) return -1;
  if (!order_.empty()) {
    const std::size_t channels = order_.size();
    for (sf_count_t f = 0; f < n; ++f) {
      float* row = interleaved + static_cast<std::size_t>(f) * channels;
      // The frame is copied out first, since reordering in place would overwrite samples still
      // needed. Output channel c takes source channel order_[c]: with the order 0, 2, 1 the last
      // two channels trade places.
      std::copy(row, row + channels, frame_.begin());
      for (std::size_t c = 0; c < channels; ++c)
        row[c] = frame_[static_cast<std::size_t>(order_[c])];
    }
  }
  return n;
}

bool AudioReader::rewind() { return seekable_ && sf_seek(file_->sf, 0, SEEK_SET) == 0; }

// Gives false for a stream and also when the size cannot be read, so only a proven loss of length
// counts.
bool AudioReader::shrank() const {
  struct stat st {};
  return seekable_ && ::fstat(file_->fd, &st) == 0 && st.st_size < sizeAtOpen_;
}

std::string AudioReader::error() const { return sf_strerror(file_->sf); }

// ---- writing ---------------------------------------------------------------

struct AudioWriter::File {
  // The writer always owns its descriptor, unlike the reader. close() clears both members, so this
  // destructor releases only what close() did not get to.
  SNDFILE* sf = nullptr;
  int fd = -1;
  ~File() {
    if (sf != nullptr) sf_close(sf);
    if (fd >= 0) ::close(fd);
  }
};

// Gives exactly one entry per speaker. An unknown speaker becomes INVALID instead of being left
// out, because create() ignores a map whose length differs from the channel count.
std::vector<int> channelMapFor(std::span<const Speaker> speakers) {
  std::vector<int> map;
  for (const Speaker& s : speakers) {
    switch (s.type) {
      case vst2::kSpeakerM:
        map.push_back(SF_CHANNEL_MAP_MONO);
        break;
      case vst2::kSpeakerL:
        map.push_back(SF_CHANNEL_MAP_LEFT);
        break;
      case vst2::kSpeakerR:
        map.push_back(SF_CHANNEL_MAP_RIGHT);
        break;
      case vst2::kSpeakerC:
        map.push_back(SF_CHANNEL_MAP_CENTER);
        break;
      case vst2::kSpeakerLfe:
        map.push_back(SF_CHANNEL_MAP_LFE);
        break;
      case vst2::kSpeakerLs:
        map.push_back(SF_CHANNEL_MAP_REAR_LEFT);
        break;
      case vst2::kSpeakerRs:
        map.push_back(SF_CHANNEL_MAP_REAR_RIGHT);
        break;
      case vst2::kSpeakerS:
        map.push_back(SF_CHANNEL_MAP_REAR_CENTER);
        break;
      default:
        map.push_back(SF_CHANNEL_MAP_INVALID);
        break;
    }
  }
  return map;
}

void quantizeToPcm(const float* x, int* out, std::size_t n, int bits) {
  // For 16 bits scale is 32768 and shift 65536. An input of 0.5 becomes 16384, then 1,073,741,824
  // in the int's top bits; 1.0 is limited to 32767 and gives 2,147,418,112.
  const double scale = std::ldexp(1.0, bits - 1);
  const std::int64_t shift = std::int64_t{1} << (32 - bits);
  // Within ±2^51 adding and taking away 1.5 * 2^52 rounds to the nearest
  // integer, ties to even, as nearbyint does in the default rounding mode;
  // clamping first keeps every value there and gives the same ends.
  constexpr double kRound = 0x1.8p52;
  for (std::size_t i = 0; i < n; ++i) {
    double v = static_cast<double>(x[i]) * scale;
    // Only NaN differs from itself. It has to go before the clamp, which would let it through to
    // the integer cast, where it is undefined. Infinities are left to the clamp.
    v = v == v ? v : 0.0;
    v = std::min(std::max(v, -scale), scale);
    // The parentheses carry the rounding: 2.5 gives 2 and 3.5 gives 4. A build that lets the
    // compiler regroup floating-point sums could fold this to v and lose it.
    double q = (v + kRound) - kRound;
    // The positive end is one step short of scale, as signed PCM has no code for +1.0.
    q = std::min(q, scale - 1.0);
    // Multiplied in 64 bits and narrowed after; the lowest value, -scale times shift, is exactly
    // -2^31 and fits an int.
    out[i] = static_cast<int>(static_cast<std::int64_t>(q) * shift);
  }
}

// Owns fd from the call on, also when it fails: a refusal closes it directly, as no File holds it
// yet, and later failures close it through File's destructor.
std::unique_ptr<AudioWriter> AudioWriter::create(int fd, const AudioInfo& info,
                                                 const std::vector<int>& channelMap, Dither dither,
                                                 std::string& error, const Encoding& encoding) {
  ChannelPlacement placement;
  // A map of any other length is dropped, and the channels are written as given.
  if (static_cast<int>(channelMap.size()) == info.channels)
    placement = placeChannels(info.format, channelMap);
  if (!placement.refusal.empty()) {
    ::close(fd);
    error = placement.refusal;
    return nullptr;
  }
  std::unique_ptr<AudioWriter> writer(new AudioWriter);
  writer->file_ = std::make_unique<File>();
  writer->file_->fd = fd;
  SF_INFO sfinfo{};
  sfinfo.samplerate = info.sampleRate;
  sfinfo.channels = info.channels;
  sfinfo.format = info.format;
  {
    std::lock_guard lock(gOpenMutex);
    writer->file_->sf = sf_open_fd(fd, SFM_WRITE, &sfinfo, SF_FALSE);
    if (writer->file_->sf == nullptr) {
      error = std::string("cannot write ") + describeFormat(info.format) + " (" +
              sf_strerror(nullptr) + ")";
      return nullptr;
    }
  }
  // The settings below belong before the first frame, while the header and the encoder can still
  // take them. Their results are not checked, so a container without room for a map is still
  // written, just without it.
  SNDFILE* sf = writer->file_->sf;
  if (!placement.map.empty())
    sf_command(sf, SFC_SET_CHANNEL_MAP_INFO, placement.map.data(),
               static_cast<int>(placement.map.size() * sizeof(int)));
  writer->order_ = std::move(placement.order);
  // The mode before the quality: libsndfile's MP3 encoder reads the quality in its mode's terms.
  if (encoding.bitrateMode != BitrateMode::Default) {
    int mode = encoding.bitrateMode == BitrateMode::Constant  ? SF_BITRATE_MODE_CONSTANT
               : encoding.bitrateMode == BitrateMode::Average ? SF_BITRATE_MODE_AVERAGE
                                                              : SF_BITRATE_MODE_VARIABLE;
    sf_command(sf, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
  }
  if (encoding.quality) {
    // A local copy, because sf_command takes a non-const pointer and reads a double through it.
    double quality = *encoding.quality;
    sf_command(sf, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  }
  // Lossy and companded encodings get floats; keep them from wrapping.
  sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_set_string(sf, SF_STR_SOFTWARE, "qorv-render");
  writer->channels_ = info.channels;
  writer->pcmBits_ = pcmBits(info.format);
  // Dither belongs to rounding, so an output handed over as float gets none even when it was asked
  // for.
  writer->dither_ = writer->pcmBits_ > 0 ? dither : Dither::None;
  // The state must not be 0, from which xorshift never leaves. The fixed start makes equal input
  // and settings give equal dither.
  writer->noise_ = 0x9E3779B97F4A7C15ull;
  return writer;
}

AudioWriter::~AudioWriter() = default;

bool AudioWriter::write(const float* interleaved, std::int64_t frames) {
  if (pcmBits_ == 0 && order_.empty()) {
    // Floats as given: nothing to prepare.
    if (sf_writef_float(file_->sf, interleaved, frames) != frames) {
      error_ = sf_strerror(file_->sf);
      return false;
    }
    return true;
  }
  // encoded_ is kept between calls so that its buffers are reused instead of allocated for each
  // block.
  encode(interleaved, frames, encoded_);
  return writeEncoded(encoded_);
}

// Touches no file, only out and the dither state. It may therefore run beside writeEncoded() as
// long as the two work on different blocks.
void AudioWriter::encode(const float* interleaved, std::int64_t frames, Encoded& out) {
  const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
  out.frames = frames;
  // Output channel c takes input channel order_[c]. The pointer is then turned to the reordered
  // copy, so the steps below need not know whether an order applied.
  if (!order_.empty()) {
    out.samples.resize(count);
    const std::size_t channels = order_.size();
    for (std::size_t i = 0; i < count; i += channels) {
      for (std::size_t c = 0; c < channels; ++c)
        out.samples[i + c] = interleaved[i + static_cast<std::size_t>(order_[c])];
    }
    interleaved = out.samples.data();
  }
  if (pcmBits_ == 0) {
    // With an order the samples are already in out; without one they are copied, so the block does
    // not depend on the caller's buffer.
    if (order_.empty()) out.samples.assign(interleaved, interleaved + count);
    return;
  }
  out.pcm.resize(count);
  if (dither_ == Dither::Tpdf) {
    // Two uniform values of one step each: triangular over ±1 step.
    const float step = std::ldexp(1.0f, 1 - pcmBits_);
    auto uniform = [this] {
      // xorshift64*: fast, and the same sequence on every machine.
      noise_ ^= noise_ >> 12;
      noise_ ^= noise_ << 25;
      noise_ ^= noise_ >> 27;
      // The shift by 40 leaves the top 24 bits, which a float holds exactly; scaled by 2^-24 they
      // lie from 0 up to, but not including, 1.
      return static_cast<float>((noise_ * 0x2545F4914F6CDD1Dull) >> 40) * 0x1p-24f;
    };
    for (std::size_t i = 0; i < count; ++i) {
      // Two statements: the operands of a - b may be evaluated in either order.
      const float a = uniform();
      // Each sample uses two draws. Draws of 0.75 and 0.25 add half a step, which at 16 bits is
      // 0.5 / 32768.
      const float d = (a - uniform()) * step;
      out.pcm[i] = quantizeToPcm(interleaved[i] + d, pcmBits_);
    }
  } else {
    quantizeToPcm(interleaved, out.pcm.data(), count, pcmBits_);
  }
}

// The block must come from encode() of this same writer: pcmBits_ decides which of its two buffers
// was filled. Writing fewer frames than asked counts as a failure.
bool AudioWriter::writeEncoded(const Encoded& block) {
  const sf_count_t written = pcmBits_ > 0
                                 ? sf_writef_int(file_->sf, block.pcm.data(), block.frames)
                                 : sf_writef_float(file_->sf, block.samples.data(), block.frames);
  if (written != block.frames) {
    error_ = sf_strerror(file_->sf);
    return false;
  }
  return true;
}

// The order matters: sf_close writes the last data and the header, fsync then puts them on disk,
// and only then is the descriptor closed. The first error is kept, so an earlier failed write also
// makes this return false. A second call finds both members cleared and repeats the same answer.
bool AudioWriter::close() {
  if (file_->sf != nullptr) {
    // The handle is gone after this call, so the message comes from the returned code and not from
    // sf_strerror.
    const int rc = sf_close(file_->sf);
    file_->sf = nullptr;
    if (rc != 0 && error_.empty()) error_ = sf_error_number(rc);
  }
  if (file_->fd >= 0) {
    struct stat st {};
    // Pipes and terminals cannot be synced and would report an error, so only regular files are.
    const bool regular = ::fstat(file_->fd, &st) == 0 && S_ISREG(st.st_mode);
    // On disk before it is renamed into place, header included.
    if (regular && ::fsync(file_->fd) != 0 && error_.empty()) error_ = std::strerror(errno);
    if (::close(file_->fd) != 0 && error_.empty()) error_ = std::strerror(errno);
    file_->fd = -1;
  }
  return error_.empty();
}

std::string AudioWriter::error() const { return error_; }

}  // namespace qorv::render
