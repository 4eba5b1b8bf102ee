#include "AudioFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qorv::render {
namespace {

std::string lowerExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

int containerForExtension(const std::string& ext) {
  if (ext == "wav" || ext == "wave") return SF_FORMAT_WAV;
  if (ext == "aif" || ext == "aiff" || ext == "aifc") return SF_FORMAT_AIFF;
  if (ext == "flac") return SF_FORMAT_FLAC;
  return 0;
}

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
  if (sf_command(nullptr, command, &info, sizeof info) != 0 || info.name == nullptr) return "?";
  return info.name;
}

std::string majorName(int format) {
  return formatInfoName(format & SF_FORMAT_TYPEMASK, SFC_GET_FORMAT_INFO);
}

std::string subName(int format) {
  return formatInfoName(format & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO);
}

}  // namespace

std::string describeFormat(int format) {
  // libsndfile's names are long ("WAV (Microsoft)"); keep the first word.
  std::string major = majorName(format);
  if (auto sp = major.find(' '); sp != std::string::npos) major.resize(sp);
  return major + ", " + subName(format);
}

int outputFormat(const std::string& outputPath, const AudioInfo& input, SampleFormat choice,
                 std::string& error) {
  int container = containerForExtension(lowerExtension(outputPath));
  if (container == 0) container = input.format & SF_FORMAT_TYPEMASK;
  int subtype =
      choice == SampleFormat::Input ? (input.format & SF_FORMAT_SUBMASK) : subtypeFor(choice);
  SF_INFO check{};
  check.samplerate = input.sampleRate;
  check.channels = input.channels;
  check.format = container | subtype;
  if (sf_format_check(&check) == 0) {
    error = "the " + majorName(container) + " format cannot hold " + subName(subtype) +
            " samples (choose another --format or file type)";
    return 0;
  }
  return check.format;
}

// ---- reading ---------------------------------------------------------------

struct AudioReader::File {
  SNDFILE* sf = nullptr;
  ~File() {
    if (sf != nullptr) sf_close(sf);
  }
};

std::unique_ptr<AudioReader> AudioReader::open(const std::string& path, std::string& error) {
  std::unique_ptr<AudioReader> reader(new AudioReader);
  reader->file_ = std::make_unique<File>();
  SF_INFO info{};
  reader->file_->sf = sf_open(path.c_str(), SFM_READ, &info);
  if (reader->file_->sf == nullptr) {
    error = std::string("not a readable audio file (") + sf_strerror(nullptr) + ")";
    return nullptr;
  }
  reader->info_ = {info.frames, info.samplerate, info.channels, info.format};
  if (info.channels > 0) {
    std::vector<int> map(static_cast<std::size_t>(info.channels));
    if (sf_command(reader->file_->sf, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) == SF_TRUE)
      reader->channelMap_ = std::move(map);
  }
  return reader;
}

AudioReader::~AudioReader() = default;

std::int64_t AudioReader::read(float* interleaved, std::int64_t frames) {
  const sf_count_t n = sf_readf_float(file_->sf, interleaved, frames);
  if (n == 0 && sf_error(file_->sf) != SF_ERR_NO_ERROR) return -1;
  return n;
}

std::string AudioReader::error() const { return sf_strerror(file_->sf); }

// ---- writing ---------------------------------------------------------------

struct AudioWriter::File {
  SNDFILE* sf = nullptr;
  int fd = -1;
  ~File() {
    if (sf != nullptr) sf_close(sf);
    if (fd >= 0) ::close(fd);
  }
};

std::vector<int> channelMapFor(std::span<const Speaker> speakers) {
  std::vector<int> map;
  for (const Speaker& s : speakers) {
    switch (s.type) {
      case vst::kSpeakerM:
        map.push_back(SF_CHANNEL_MAP_MONO);
        break;
      case vst::kSpeakerL:
        map.push_back(SF_CHANNEL_MAP_LEFT);
        break;
      case vst::kSpeakerR:
        map.push_back(SF_CHANNEL_MAP_RIGHT);
        break;
      case vst::kSpeakerC:
        map.push_back(SF_CHANNEL_MAP_CENTER);
        break;
      case vst::kSpeakerLfe:
        map.push_back(SF_CHANNEL_MAP_LFE);
        break;
      case vst::kSpeakerLs:
        map.push_back(SF_CHANNEL_MAP_REAR_LEFT);
        break;
      case vst::kSpeakerRs:
        map.push_back(SF_CHANNEL_MAP_REAR_RIGHT);
        break;
      default:
        map.push_back(SF_CHANNEL_MAP_INVALID);
        break;
    }
  }
  return map;
}

int quantizeToPcm(float x, int bits) {
  const double scale = std::ldexp(1.0, bits - 1);
  double q = std::nearbyint(static_cast<double>(x) * scale);
  if (std::isnan(q)) q = 0.0;
  q = std::clamp(q, -scale, scale - 1.0);
  return static_cast<int>(static_cast<std::int64_t>(q) * (std::int64_t{1} << (32 - bits)));
}

std::unique_ptr<AudioWriter> AudioWriter::create(int fd, const AudioInfo& info,
                                                 const std::vector<int>& channelMap,
                                                 std::string& error) {
  std::unique_ptr<AudioWriter> writer(new AudioWriter);
  writer->file_ = std::make_unique<File>();
  SF_INFO sfinfo{};
  sfinfo.samplerate = info.sampleRate;
  sfinfo.channels = info.channels;
  sfinfo.format = info.format;
  writer->file_->sf = sf_open_fd(fd, SFM_WRITE, &sfinfo, SF_FALSE);
  writer->file_->fd = fd;
  if (writer->file_->sf == nullptr) {
    error = std::string("cannot write ") + describeFormat(info.format) + " (" +
            sf_strerror(nullptr) + ")";
    return nullptr;
  }
  SNDFILE* sf = writer->file_->sf;
  if (static_cast<int>(channelMap.size()) == info.channels) {
    std::vector<int> map = channelMap;
    sf_command(sf, SFC_SET_CHANNEL_MAP_INFO, map.data(),
               static_cast<int>(map.size() * sizeof(int)));
  }
  // Lossy and companded encodings get floats; keep them from wrapping.
  sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_set_string(sf, SF_STR_SOFTWARE, "qorv-render");
  writer->channels_ = info.channels;
  writer->pcmBits_ = pcmBits(info.format);
  return writer;
}

AudioWriter::~AudioWriter() = default;

bool AudioWriter::write(const float* interleaved, std::int64_t frames) {
  const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
  sf_count_t written = 0;
  if (pcmBits_ > 0) {
    scratch_.resize(count);
    for (std::size_t i = 0; i < count; ++i) scratch_[i] = quantizeToPcm(interleaved[i], pcmBits_);
    written = sf_writef_int(file_->sf, scratch_.data(), frames);
  } else {
    written = sf_writef_float(file_->sf, interleaved, frames);
  }
  if (written != frames) {
    error_ = sf_strerror(file_->sf);
    return false;
  }
  return true;
}

bool AudioWriter::close() {
  if (file_->sf != nullptr) {
    const int rc = sf_close(file_->sf);
    file_->sf = nullptr;
    if (rc != 0 && error_.empty()) error_ = sf_error_number(rc);
  }
  if (file_->fd >= 0) {
    // On disk before it is renamed into place, header included.
    if (::fsync(file_->fd) != 0 && error_.empty()) error_ = std::strerror(errno);
    if (::close(file_->fd) != 0 && error_.empty()) error_ = std::strerror(errno);
    file_->fd = -1;
  }
  return error_.empty();
}

std::string AudioWriter::error() const { return error_; }

}  // namespace qorv::render
