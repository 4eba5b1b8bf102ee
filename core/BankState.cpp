#include "BankState.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qorv {

namespace {

constexpr std::uint8_t kMagic[4] = {'Q', 'o', 'r', 'v'};
constexpr std::size_t kProgramsAt = 6;
constexpr std::size_t kProgramSize = 4 + kProgramNameSize;
constexpr std::size_t kChecksumAt = kBankStateSize - 4;

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) noexcept {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putU32(std::uint8_t* at, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* at) noexcept {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return v;
}

}  // namespace

BankSnapshot takeSnapshot(const ProgramBank& bank, std::int32_t current,
                          const Processor& processor) noexcept {
  BankSnapshot s;
  s.current = ProgramBank::isProgram(current) ? current : 0;
  for (std::int32_t i = 0; i < kNumPrograms; ++i) {
    const auto k = static_cast<std::size_t>(i);
    s.gains[k] = bank[i].gain.load(std::memory_order_relaxed);
    copyText(s.names[k].data(), bank[i].name, kProgramNameSize - 1);
  }
  s.gains[static_cast<std::size_t>(s.current)] = processor.getGain();
  return s;
}

void applySnapshot(const BankSnapshot& snapshot, ProgramBank& bank, Processor& processor) noexcept {
  for (std::int32_t i = 0; i < kNumPrograms; ++i) {
    const auto k = static_cast<std::size_t>(i);
    bank[i].gain.store(snapshot.gains[k], std::memory_order_relaxed);
    bank.setName(i, snapshot.names[k].data());
  }
  processor.setGain(snapshot.gains[static_cast<std::size_t>(snapshot.current)]);
}

std::array<std::uint8_t, kBankStateSize> encodeBankState(const BankSnapshot& snapshot) noexcept {
  std::array<std::uint8_t, kBankStateSize> b{};
  std::memcpy(b.data(), kMagic, 4);
  b[4] = kBankStateVersion;
  b[5] = static_cast<std::uint8_t>(snapshot.current);
  for (std::size_t i = 0; i < kNumPrograms; ++i) {
    std::uint8_t* at = b.data() + kProgramsAt + i * kProgramSize;
    putU32(at, std::bit_cast<std::uint32_t>(snapshot.gains[i]));
    const char* name = snapshot.names[i].data();
    std::memcpy(at + 4, name, strnlen(name, kProgramNameSize - 1));
  }
  putU32(b.data() + kChecksumAt, crc32(b.data(), kChecksumAt));
  return b;
}

bool decodeBankState(std::span<const std::uint8_t> bytes, BankSnapshot& out) noexcept {
  if (bytes.size() != kBankStateSize) return false;
  const std::uint8_t* b = bytes.data();
  if (std::memcmp(b, kMagic, 4) != 0 || b[4] != kBankStateVersion) return false;
  if (getU32(b + kChecksumAt) != crc32(b, kChecksumAt)) return false;
  BankSnapshot s;
  s.current = b[5];
  if (!ProgramBank::isProgram(s.current)) return false;
  for (std::size_t i = 0; i < kNumPrograms; ++i) {
    const std::uint8_t* at = b + kProgramsAt + i * kProgramSize;
    const float gain = std::bit_cast<float>(getU32(at));
    if (!(gain >= 0.0f && gain <= 1.0f)) return false;  // NaN included
    // Zeros after the terminator, as encodeBankState writes them: any other
    // bytes there are damage, and one state has only one form.
    const auto* name = at + 4;
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(name, 0, kProgramNameSize));
    if (end == nullptr) return false;
    if (!std::all_of(end, name + kProgramNameSize, [](std::uint8_t c) { return c == 0; }))
      return false;
    s.gains[i] = gain;
    std::memcpy(s.names[i].data(), at + 4, kProgramNameSize);
  }
  out = s;
  return true;
}

}  // namespace qorv
