// One program as Qorv Lookahead's VST 2.4 plug-in saves it when a host asks
// for a program chunk (a preset file): its Gain, its Ceiling and its name.
// The bank chunk is the core's whole state. A magic, a version and a
// checksum let foreign or damaged bytes be refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Programs.h"

namespace qorv::vst2 {

struct ProgramRecord {
  float gain = 0.0f;
  float ceiling = 0.0f;
  std::array<char, kProgramNameSize> name{};
};

constexpr std::uint8_t kProgramChunkVersion = 1;
// Magic "QLpr" 4, version 1, Gain 4, Ceiling 4, name 24, CRC-32 4.
constexpr std::size_t kProgramChunkSize = 4 + 1 + 4 + 4 + kProgramNameSize + 4;

// Values little-endian IEEE singles, the name zero-padded.
std::array<std::uint8_t, kProgramChunkSize> encodeProgramChunk(
    const ProgramRecord& record) noexcept;
// False, leaving out unchanged, unless bytes is exactly one record of this
// version: right size, magic and checksum, Gain and Ceiling within 0.0 …
// 1.0, the name terminated within its field and zero-padded after it.
bool decodeProgramChunk(std::span<const std::uint8_t> bytes, ProgramRecord& out) noexcept;

}  // namespace qorv::vst2
