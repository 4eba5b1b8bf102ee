// The saved form of Gain and the program bank, for formats whose hosts store
// an opaque block of bytes: a magic, a version byte, the current program, each
// program's Gain and name, and a checksum, so that foreign or damaged data is
// recognised and refused. Qorv Lookahead's state is the same with its own
// magic and each program's Ceiling after its Gain; each plug-in refuses the
// other's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Description.h"
#include "Processor.h"
#include "Programs.h"

namespace qorv {

constexpr std::uint8_t kBankStateVersion = 1;
// Magic 4, version 1, current program 1, 16 × (Gain 4 + name 24), CRC-32 4.
constexpr std::size_t kBankStateSize = 4 + 1 + 1 + kNumPrograms * (4 + kProgramNameSize) + 4;

constexpr std::uint8_t kLookaheadStateVersion = 1;
// Magic 4, version 1, current program 1, 16 × (Gain 4 + Ceiling 4 + name 24),
// CRC-32 4.
constexpr std::size_t kLookaheadStateSize =
    4 + 1 + 1 + kNumPrograms * (4 + 4 + kProgramNameSize) + 4;
constexpr std::size_t kMaxStateSize = kLookaheadStateSize;

constexpr std::array<float, kNumPrograms> defaultCeilings() noexcept {
  std::array<float, kNumPrograms> c{};
  c.fill(ceilingOfSetting(kCeilingDefault));
  return c;
}

struct BankSnapshot {
  std::int32_t current = 0;
  std::array<float, kNumPrograms> gains{};
  std::array<std::array<char, kProgramNameSize>, kNumPrograms> names{};
  // Qorv's state holds none: it leaves them at the default.
  std::array<float, kNumPrograms> ceilings = defaultCeilings();
};

// Main thread. The live Gain is the processor's; it is what the current
// program holds.
BankSnapshot takeSnapshot(const ProgramBank& bank, std::int32_t current,
                          const Processor& processor) noexcept;
// Main thread: the bank's records (Gains, Ceilings) and names, then the live
// Gain.
void applySnapshot(const BankSnapshot& snapshot, ProgramBank& bank, Processor& processor) noexcept;

// The saved forms' checksum (CRC-32, the reflected 0xEDB88320 polynomial)
// and little-endian words, for a format's own small records too.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) noexcept;
void putU32(std::uint8_t* at, std::uint32_t v) noexcept;
std::uint32_t getU32(const std::uint8_t* at) noexcept;

// Gains little-endian IEEE singles, names zero-padded.
std::array<std::uint8_t, kBankStateSize> encodeBankState(const BankSnapshot& snapshot) noexcept;
// False, leaving out unchanged, unless bytes is exactly one state of this
// version: right size, magic and checksum, a current program 0 … 15, every
// Gain within 0.0 … 1.0 and every name terminated within its field and
// zero-padded after it (so a state that decodes encodes back to its bytes).
bool decodeBankState(std::span<const std::uint8_t> bytes, BankSnapshot& out) noexcept;

// Qorv Lookahead's, by the same rules; every Ceiling within 0.0 … 1.0 too.
std::array<std::uint8_t, kLookaheadStateSize> encodeLookaheadState(
    const BankSnapshot& snapshot) noexcept;
bool decodeLookaheadState(std::span<const std::uint8_t> bytes, BankSnapshot& out) noexcept;

// The state of the plug-in whose path is processing: its size, its bytes
// (into the first stateSizeOf bytes of to), and its decoder.
constexpr std::size_t stateSizeOf(Processing processing) noexcept {
  return processing == Processing::Lookahead ? kLookaheadStateSize : kBankStateSize;
}
std::size_t encodeState(Processing processing, const BankSnapshot& snapshot,
                        std::span<std::uint8_t, kMaxStateSize> to) noexcept;
bool decodeState(Processing processing, std::span<const std::uint8_t> bytes,
                 BankSnapshot& out) noexcept;

}  // namespace qorv
