// The saved form of Gain and the program bank, for formats whose hosts store
// an opaque block of bytes: a magic, a version byte, the current program, each
// program's Gain and name, and a checksum, so that foreign or damaged data is
// recognised and refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Processor.h"
#include "Programs.h"

namespace qorv {

constexpr std::uint8_t kBankStateVersion = 1;
// Magic 4, version 1, current program 1, 16 × (Gain 4 + name 24), CRC-32 4.
constexpr std::size_t kBankStateSize = 4 + 1 + 1 + kNumPrograms * (4 + kProgramNameSize) + 4;

struct BankSnapshot {
  std::int32_t current = 0;
  std::array<float, kNumPrograms> gains{};
  std::array<std::array<char, kProgramNameSize>, kNumPrograms> names{};
};

// Main thread. The live Gain is the processor's; it is what the current
// program holds.
BankSnapshot takeSnapshot(const ProgramBank& bank, std::int32_t current,
                          const Processor& processor) noexcept;
// Main thread: the bank's records and names, then the live Gain.
void applySnapshot(const BankSnapshot& snapshot, ProgramBank& bank, Processor& processor) noexcept;

// Gains little-endian IEEE singles, names zero-padded.
std::array<std::uint8_t, kBankStateSize> encodeBankState(const BankSnapshot& snapshot) noexcept;
// False, leaving out unchanged, unless bytes is exactly one state of this
// version: right size, magic and checksum, a current program 0 … 15, every
// Gain within 0.0 … 1.0 and every name terminated within its field and
// zero-padded after it (so a state that decodes encodes back to its bytes).
bool decodeBankState(std::span<const std::uint8_t> bytes, BankSnapshot& out) noexcept;

}  // namespace qorv
