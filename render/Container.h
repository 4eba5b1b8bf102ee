// The containers the renderer writes (every one Debian's libsndfile writes)
// and what each can hold: sample types, channel counts, sample rates, sizes,
// channel layouts and encoder settings. Formats travel as libsndfile's codes
// in plain integers; Container.cpp and AudioFile.cpp are the files that know
// libsndfile.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Options.h"

namespace qorv::render {

// The container an output type name (--type) or a file name's extension
// stands for; 0 when none.
int containerForType(std::string_view type);
int containerForName(const std::string& path);
// ".wav, .wave, .w64, …" and "wav, w64, rf64, …", for messages.
std::string acceptedExtensions();
std::string acceptedTypes();
// Whether libsndfile can write the container to a pipe.
bool containerStreams(int container);
// Whether the container is headerless raw samples.
bool containerIsRaw(int container);
// Whether the format is a lossy encoding (Ogg Vorbis, Opus, MP3).
bool formatIsLossy(int format);

// The bytes that frames of the format's samples take (4 a sample when the
// encoding is not fixed-size).
std::int64_t sampleBytes(std::int64_t frames, int channels, int format);
// Whether frames of the format pass what a RIFF (WAV) or AIFF header can
// count: their sizes are 32-bit, 4 GiB less the header.
bool exceeds32BitSizes(std::int64_t frames, int channels, int format);

// Why the format cannot take this many channels at this rate, as a phrase
// without the file name; empty when it can.
std::string channelsAndRateRefusal(int format, int channels, int sampleRate);

// Why --quality or --bitrate-mode does not apply to the format; empty when
// it does (or neither is given).
std::string encodingRefusal(int format, const Encoding& encoding);

// How a layout goes into a container. `speakers` holds libsndfile's channel
// map code of each channel as the renderer holds them (empty: unknown).
struct ChannelPlacement {
  // order[i]: the renderer's channel written as the container's channel i;
  // empty when they are the same.
  std::vector<int> order;
  // The map to store with libsndfile (it may name side speakers as rear
  // ones, the same pair to a container that has only one); empty: none.
  std::vector<int> map;
  // The layout cannot be recorded: what readers will take the channels as.
  std::string warning;
  // It cannot be written at all without losing a channel's content.
  std::string refusal;
};
ChannelPlacement placeChannels(int format, std::span<const int> speakers);

// The permutation that brings a file's channels, as libsndfile reads them,
// into the order of WAV's default masks; empty when they are already so
// (Ogg Vorbis and Opus keep Vorbis's own order: L C R …).
std::vector<int> readOrder(int format, int channels);

// "L R C LFE Ls Rs" for a channel map, for messages.
std::string speakerNames(std::span<const int> map);

}  // namespace qorv::render
