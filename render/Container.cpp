/*
 * Translates between three views of an output format: the names and extensions users type,
 * libsndfile's format codes, and the rule for where each channel goes. One table drives the
 * lookups in both directions, so a new container starts as a row there. The refusal functions
 * answer with text, and an empty string means the format is accepted. Channel placement either
 * tries libsndfile on an in-memory file, for containers that record a map, or compares the
 * speakers with the container's fixed positions to find a reordering. Writing and reading use the
 * same position tables in opposite directions.
 */
#include "Container.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "AudioFile.h"
#include "Layout.h"

namespace qorv::render {
namespace {

// Where a container's channels go when it has no map of its own.
enum class Order {
  Stored,  // libsndfile records a channel map (WAVE_FORMAT_EXTENSIBLE's mask, a chan chunk)
  Wav,     // by position, in the order of WAV's default masks (which FLAC also defines)
  Vorbis,  // by position, in Vorbis's order (L C R …), which Opus shares
};

struct FileType {
  std::string_view type;
  // An encoding part of zero means that the container goes with whatever encoding the caller adds.
  int container;  // with the encoding for the lossy ones, which have one each
  std::vector<std::string_view> extensions;
  std::string_view name;  // for messages
  Order order;
};

// Built on the first call and never changed afterwards, so the pointers typeOf() returns into it
// stay valid. Its order is also the order of the lists in messages.
const std::vector<FileType>& fileTypes() {
  static const std::vector<FileType> all = {
      {"wav", SF_FORMAT_WAV, {"wav", "wave"}, "WAV", Order::Wav},
      {"w64", SF_FORMAT_W64, {"w64"}, "W64", Order::Wav},
      {"rf64", SF_FORMAT_RF64, {"rf64"}, "RF64", Order::Stored},
      {"aiff", SF_FORMAT_AIFF, {"aif", "aiff", "aifc"}, "AIFF", Order::Stored},
      {"caf", SF_FORMAT_CAF, {"caf"}, "CAF", Order::Stored},
      {"flac", SF_FORMAT_FLAC, {"flac"}, "FLAC", Order::Wav},
      {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, {"ogg", "oga"}, "Ogg Vorbis", Order::Vorbis},
      {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, {"opus"}, "Opus", Order::Vorbis},
      {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, {"mp3"}, "MP3", Order::Wav},
      {"au", SF_FORMAT_AU, {"au", "snd"}, "AU", Order::Wav},
      {"raw", SF_FORMAT_RAW, {"raw"}, "raw", Order::Wav},
  };
  return all;
}

// The table's entry for a format; WAVE_FORMAT_EXTENSIBLE stores its mask.
const FileType* typeOf(int format) {
  // Kept out of the table, where it would put a second "wav" into acceptedTypes().
  static const FileType wavex{"wav", SF_FORMAT_WAVEX, {}, "WAV", Order::Stored};
  const int major = format & SF_FORMAT_TYPEMASK;
  if (major == SF_FORMAT_WAVEX) return &wavex;
  for (const FileType& t : fileTypes()) {
    // Ogg has two rows, so the container alone cannot decide: Ogg with Opus skips the Vorbis row
    // because the encodings differ. A WAV row has no encoding and matches 16-bit and float alike.
    // Ogg with some third encoding matches nothing and gives null.
    const int sub = t.container & SF_FORMAT_SUBMASK;
    if ((t.container & SF_FORMAT_TYPEMASK) == major &&
        (sub == 0 || sub == (format & SF_FORMAT_SUBMASK)))
      return &t;
  }
  return nullptr;
}

// Falls back to "this" so that a message about a format outside the table still has a subject.
std::string nameOf(int format) {
  const FileType* t = typeOf(format);
  return t != nullptr ? std::string(t->name) : "this";
}

// The text after the last dot of the last path component, so "a.b/take" has none and "x.tar.FLAC"
// gives "flac". A trailing dot gives an empty string, which matches no extension in the table.
std::string lowerExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // of a UTF-8 name can be where char is signed.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

int bytesPerSample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      // Covers 32-bit integers and floats, and stands in for encodings whose samples have no fixed
      // size.
      return 4;
  }
}

// Side and rear pairs are one pair to a 5.1 arrangement; a lone centre is mono.
int canonical(int code, std::size_t channels) {
  if (code == SF_CHANNEL_MAP_SIDE_LEFT) return SF_CHANNEL_MAP_REAR_LEFT;
  if (code == SF_CHANNEL_MAP_SIDE_RIGHT) return SF_CHANNEL_MAP_REAR_RIGHT;
  if (code == SF_CHANNEL_MAP_CENTER && channels == 1) return SF_CHANNEL_MAP_MONO;
  return code;
}

// Both sides of a comparison pass through here, so L R Sl Sr and L R Ls Rs count as the same
// layout. The size of the map tells canonical() whether a centre stands alone.
std::vector<int> canonicalMap(std::span<const int> map) {
  std::vector<int> c;
  for (const int code : map) c.push_back(canonical(code, map.size()));
  return c;
}

// The speakers of a container's channels by position; empty past six.
std::vector<int> positionalMap(Order order, int channels) {
  if (order == Order::Wav) return channelMapFor(layoutFor(channels).speakers);
  // Surrounds are named as rear speakers here; permutation() still matches a side pair to them
  // because it compares canonical maps.
  constexpr int L = SF_CHANNEL_MAP_LEFT, R = SF_CHANNEL_MAP_RIGHT, C = SF_CHANNEL_MAP_CENTER,
                Lfe = SF_CHANNEL_MAP_LFE, Ls = SF_CHANNEL_MAP_REAR_LEFT,
                Rs = SF_CHANNEL_MAP_REAR_RIGHT;
  switch (channels) {
    case 1:
      return {SF_CHANNEL_MAP_MONO};
    case 2:
      return {L, R};
    case 3:
      return {L, C, R};
    case 4:
      return {L, R, Ls, Rs};
    case 5:
      return {L, C, R, Ls, Rs};
    case 6:
      return {L, C, R, Ls, Rs, Lfe};
    default:
      return {};
  }
}

// For each of the container's positions, the channel that holds its
// speaker; empty when the speakers are not the same set.
std::vector<int> permutation(std::span<const int> have, std::span<const int> want) {
  // An empty result means "no match", and an empty want is treated the same way. With have L R C
  // LFE Ls Rs and want L C R Ls Rs LFE, the answer is 0 2 1 4 5 3: position 1 wants C, which is
  // channel 2 of have.
  if (have.size() != want.size() || want.empty()) return {};
  const std::vector<int> h = canonicalMap(have), w = canonicalMap(want);
  std::vector<int> order;
  for (const int speaker : w) {
    const auto at = std::find(h.begin(), h.end(), speaker);
    if (at == h.end()) return {};
    order.push_back(static_cast<int>(at - h.begin()));
  }
  return order;
}

// An empty order counts as identity, so a caller for whom empty means a mismatch has to test for
// that first.
bool isIdentity(const std::vector<int>& order) {
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i] != static_cast<int>(i)) return false;
  return true;
}

// A file in memory, for asking libsndfile whether it records a channel map
// in a container without touching the disk.
struct MemoryFile {
  std::vector<char> bytes;
  // May lie beyond the end of bytes after a seek; reading there gives nothing and writing there
  // grows the buffer.
  sf_count_t at = 0;
};

sf_count_t memLength(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  // Any whence other than SEEK_CUR and SEEK_END counts from the start.
  const sf_count_t base = whence == SEEK_CUR   ? f->at
                          : whence == SEEK_END ? static_cast<sf_count_t>(f->bytes.size())
                                               : 0;
  f->at = std::max<sf_count_t>(0, base + offset);
  return f->at;
}
sf_count_t memRead(void* out, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
  // Past the end, size - at is negative and clamps to 0, so a read there returns 0 bytes and
  // leaves the position alone.
  const sf_count_t n = std::clamp<sf_count_t>(size - f->at, 0, count);
  if (n > 0) std::memcpy(out, f->bytes.data() + f->at, static_cast<std::size_t>(n));
  f->at += n;
  return n;
}
sf_count_t memWrite(const void* in, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const auto end = static_cast<std::size_t>(f->at + count);
  // Only ever grows the buffer. A write inside it overwrites in place, as when a header is
  // rewritten, and a gap left by seeking past the end is filled with zeros.
  if (end > f->bytes.size()) f->bytes.resize(end);
  std::memcpy(f->bytes.data() + f->at, in, static_cast<std::size_t>(count));
  f->at += count;
  return count;
}
sf_count_t memTell(void* user) { return static_cast<MemoryFile*>(user)->at; }

// Opens a trial file with the same container and channel count and takes libsndfile's own answer
// to the map command. No samples are written.
bool storesMap(int format, std::span<const int> map) {
  SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
  MemoryFile file;
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = static_cast<int>(map.size());
  // The real encoding is replaced by 16-bit PCM, so the answer speaks for the container and not
  // for the encoding.
  info.format = (format & SF_FORMAT_TYPEMASK) | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  // A container that cannot be opened with this many channels counts as one that stores no map.
  if (sf == nullptr) return false;
  // sf_command takes a pointer to non-const data, so it gets a copy of the caller's map.
  std::vector<int> copy(map.begin(), map.end());
  const bool stored = sf_command(sf, SFC_SET_CHANNEL_MAP_INFO, copy.data(),
                                 static_cast<int>(copy.size() * sizeof(int))) == SF_TRUE;
  // Closing may still write through the callbacks, so it has to happen while file is alive.
  sf_close(sf);
  return stored;
}

// Whole kilohertz are shortened: 48000 becomes "48 kHz", while 44100 stays "44100 Hz".
std::string rateText(int rate) {
  if (rate % 1000 == 0) return std::to_string(rate / 1000) + " kHz";
  return std::to_string(rate) + " Hz";
}

}  // namespace

// The match is exact and case-sensitive, unlike the one for extensions: "WAV" gives 0.
int containerForType(std::string_view type) {
  for (const FileType& t : fileTypes()) {
    if (t.type == type) return t.container;
  }
  return 0;
}

// The result can carry an encoding: "take.OGA" gives Ogg with Vorbis, "take.opus" the same
// container with Opus.
int containerForName(const std::string& path) {
  const std::string ext = lowerExtension(path);
  for (const FileType& t : fileTypes()) {
    // A raw file says nothing of its samples; only --type raw writes one.
    if (t.container == SF_FORMAT_RAW) continue;
    for (std::string_view e : t.extensions) {
      if (e == ext) return t.container;
    }
  }
  return 0;
}

// Skips raw just as containerForName() does, so the message lists exactly the extensions that
// function recognises.
std::string acceptedExtensions() {
  std::string s;
  for (const FileType& t : fileTypes()) {
    if (t.container == SF_FORMAT_RAW) continue;
    for (std::string_view e : t.extensions) s += (s.empty() ? "." : ", .") + std::string(e);
  }
  return s;
}

std::string acceptedTypes() {
  std::string s;
  for (const FileType& t : fileTypes()) s += (s.empty() ? "" : ", ") + std::string(t.type);
  return s;
}

bool containerStreams(int container) {
  // Drops the encoding bits, so a complete format code works here as well as a bare container.
  container &= SF_FORMAT_TYPEMASK;
  return container == SF_FORMAT_AU || container == SF_FORMAT_RAW;
}

bool containerIsRaw(int container) { return (container & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW; }

bool formatIsLossy(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  return major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG;
}

std::int64_t sampleBytes(std::int64_t frames, int channels, int format) {
  // frames comes first so that the whole product is computed in 64 bits.
  return frames * channels * bytesPerSample(format);
}

bool exceeds32BitSizes(std::int64_t frames, int channels, int format) {
  // A stream that cannot tell its length says "as long as can be".
  if (frames <= 0 || frames >= (std::int64_t{1} << 50) || channels <= 0) return false;
  // Room for the header's other chunks (format, peaks, software name).
  constexpr std::int64_t kLimit = 0xFFFFFFFFll - 4096;
  // Six channels of 24-bit samples take 18 bytes a frame, so 238609066 frames still fit and one
  // more does not; at 48 kHz that is about 82 minutes. The cap on frames above also keeps this
  // product within 64 bits for up to 1024 channels.
  return sampleBytes(frames, channels, format) > kLimit;
}

// The first rule broken is the one reported, and the channel count is tested before the rate.
std::string channelsAndRateRefusal(int format, int channels, int sampleRate) {
  const int major = format & SF_FORMAT_TYPEMASK, sub = format & SF_FORMAT_SUBMASK;
  const std::string name = nameOf(format);
  if (major == SF_FORMAT_MPEG && channels > 2)
    return "MP3 holds 1 or 2 channels, not " + std::to_string(channels) +
           "; choose a type that holds them (such as .flac, .ogg, .opus or .wav)";
  auto refuse = [&](const std::string& takes) {
    return name + " takes " + takes + ", not " + rateText(sampleRate) +
           " (qorv-render does not resample); choose another type, or resample the input first";
  };
  if (major == SF_FORMAT_OGG && sub == SF_FORMAT_OPUS) {
    constexpr int kRates[] = {8000, 12000, 16000, 24000, 48000};
    // The rate has to be in the list exactly: 44100 is refused for Opus although it lies between
    // two accepted rates.
    if (std::find(std::begin(kRates), std::end(kRates), sampleRate) == std::end(kRates))
      return refuse("only 8, 12, 16, 24 or 48 kHz");
  }
  if (major == SF_FORMAT_MPEG) {
    constexpr int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if (std::find(std::begin(kRates), std::end(kRates), sampleRate) == std::end(kRates))
      return refuse("only 8, 11.025, 12, 16, 22.05, 24, 32, 44.1 or 48 kHz");
  }
  // libvorbis opens above 192 kHz but fails on the first block.
  if (major == SF_FORMAT_OGG && sub == SF_FORMAT_VORBIS && sampleRate > 192000)
    return refuse("at most 192 kHz");
  if (major == SF_FORMAT_FLAC && sampleRate > 655350) return refuse("at most 655.35 kHz");
  return {};
}

// Quality is tested first, so FLAC given both options reports only that one. Ogg Vorbis passes the
// quality test but is still refused a bitrate mode.
std::string encodingRefusal(int format, const Encoding& encoding) {
  const std::string name = nameOf(format);
  if (encoding.quality && !formatIsLossy(format))
    return "--quality sets a lossy encoder (Ogg Vorbis, Opus, MP3); " + name +
           " is written without loss";
  // libsndfile's Vorbis and Opus encoders take the mode but ignore it.
  if (encoding.bitrateMode != BitrateMode::Default &&
      (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG)
    return "--bitrate-mode applies to MP3 only (libsndfile has no bitrate mode for " + name + ")";
  return {};
}

// Fills at most one field of the result. All of them empty means the channels are written as they
// stand, without a map: the format or the speakers are unknown, or the order already fits.
ChannelPlacement placeChannels(int format, std::span<const int> speakers) {
  ChannelPlacement p;
  const FileType* type = typeOf(format);
  const int channels = static_cast<int>(speakers.size());
  if (type == nullptr || speakers.empty()) return p;
  if (type->order == Order::Stored) {
    // libsndfile records only the layouts it has a tag or mask for; CAF
    // and AIFF know Ls Rs as rear speakers only.
    if (storesMap(format, speakers)) {
      p.map.assign(speakers.begin(), speakers.end());
      return p;
    }
    // A lone centre also gets its second try here, as mono. Only the speaker codes change and no
    // channel moves, so p.order stays empty.
    if (const std::vector<int> rear = canonicalMap(speakers); storesMap(format, rear)) {
      p.map = rear;
      return p;
    }
    p.warning = std::string(type->name) + " cannot record the channel layout " +
                speakerNames(speakers) +
                " (libsndfile has no tag for it); the channels are written in their order "
                "without one";
    return p;
  }
  const std::vector<int> positions = positionalMap(type->order, channels);
  // For 5.1 held as L R C LFE Ls Rs and written as Opus this is 0 2 1 4 5 3, so the container's
  // second channel takes the centre.
  p.order = permutation(speakers, positions);
  // The mismatch test has to come before the identity test: permutation() says "no match" with an
  // empty order, while an empty p.order tells the caller that nothing needs to move.
  if (!p.order.empty()) {
    if (isIdentity(p.order)) p.order.clear();
    return p;
  }
  // Vorbis and Opus code a sixth channel as the LFE, keeping only its lowest frequencies.
  if (type->order == Order::Vorbis && channels == 6) {
    // Reached only when the speakers did not match, so 5.1 in any channel order is still accepted.
    // L R C Cs Ls Rs is refused, because its last channel would be coded as the LFE.
    p.refusal = std::string(type->name) +
                " takes 6 channels as 5.1 and keeps only the lowest frequencies of the LFE; "
                "this layout (" +
                speakerNames(speakers) +
                ") would lose a channel's sound, so write it as .wav, .rf64 or .flac";
    return p;
  }
  // For example, L R C LFE in Ogg Vorbis is written unchanged, and the warning says that readers
  // take it as L R Ls Rs.
  p.warning = std::string(type->name) + " cannot record the channel layout " +
              speakerNames(speakers) + "; its channels keep their order, which readers take as " +
              speakerNames(positions);
  return p;
}

// The inverse of the reordering in placeChannels(): entry i is the file's channel that belongs at
// WAV position i. A 5.1 file stored as L C R Ls Rs LFE gives 0 2 1 5 3 4.
std::vector<int> readOrder(int format, int channels) {
  const FileType* type = typeOf(format);
  if (type == nullptr || type->order != Order::Vorbis) return {};
  // The file's channels are Vorbis's positions; find each of WAV's among them.
  std::vector<int> order =
      permutation(positionalMap(Order::Vorbis, channels), positionalMap(Order::Wav, channels));
  // More than six channels have no Vorbis positions, so the order is already empty here and the
  // channels stay as read.
  if (isIdentity(order)) order.clear();
  return order;
}

// Side and rear pairs keep different names, as do mono and centre, so a message shows the layout
// as given and not its canonical form. An unlisted code becomes "?", which keeps one name per
// channel.
std::string speakerNames(std::span<const int> map) {
  std::string s;
  for (const int code : map) {
    std::string_view n;
    switch (code) {
      case SF_CHANNEL_MAP_MONO:
        n = "M";
        break;
      case SF_CHANNEL_MAP_LEFT:
        n = "L";
        break;
      case SF_CHANNEL_MAP_RIGHT:
        n = "R";
        break;
      case SF_CHANNEL_MAP_CENTER:
        n = "C";
        break;
      case SF_CHANNEL_MAP_LFE:
        n = "LFE";
        break;
      case SF_CHANNEL_MAP_REAR_LEFT:
        n = "Ls";
        break;
      case SF_CHANNEL_MAP_REAR_RIGHT:
        n = "Rs";
        break;
      case SF_CHANNEL_MAP_REAR_CENTER:
        n = "Cs";
        break;
      case SF_CHANNEL_MAP_SIDE_LEFT:
        n = "Sl";
        break;
      case SF_CHANNEL_MAP_SIDE_RIGHT:
        n = "Sr";
        break;
      case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
        n = "Lc";
        break;
      case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
        n = "Rc";
        break;
      default:
        n = "?";
        break;
    }
    s += (s.empty() ? "" : " ") + std::string(n);
  }
  return s;
}

}  // namespace qorv::render
