/*
 * Converts the program bank to and from a fixed-size block of bytes. One encode and one decode
 * serve both plug-ins, each driven by a Layout record that gives the magic, size and field
 * positions. Saving goes from takeSnapshot through an encoder to bytes; loading goes through a
 * decoder to applySnapshot. The snapshot between them is plain data, so decoding touches neither
 * the bank nor the live Gain.
 */
#include "BankState.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qorv {

namespace {

constexpr std::size_t kProgramsAt = 6;

// The two states differ in their magic and version and in whether each
// program's Gain is followed by its Ceiling.
struct Layout {
  std::uint8_t magic[4];
  std::uint8_t version;
  bool ceilings;
  std::size_t size;

  constexpr std::size_t programSize() const noexcept {
    return 4 + (ceilings ? 4 : 0) + kProgramNameSize;
  }
  constexpr std::size_t nameAt() const noexcept { return ceilings ? 8 : 4; }
  constexpr std::size_t checksumAt() const noexcept { return size - 4; }
};

constexpr Layout kQorvLayout{{'Q', 'o', 'r', 'v'}, kBankStateVersion, false, kBankStateSize};
constexpr Layout kLookaheadLayout{
    {'Q', 'o', 'r', 'L'}, kLookaheadStateVersion, true, kLookaheadStateSize};
// Ties the offsets used here to the sizes in the header: 6 + 16 × 28 + 4 = 458 bytes, or 6 + 16 ×
// 32 + 4 = 522 with ceilings.
static_assert(kProgramsAt + kNumPrograms * kQorvLayout.programSize() + 4 == kBankStateSize);
static_assert(kProgramsAt + kNumPrograms * kLookaheadLayout.programSize() + 4 ==
              kLookaheadStateSize);

bool isUnit(float value) noexcept { return value >= 0.0f && value <= 1.0f; }  // NaN: false

void encode(const Layout& l, const BankSnapshot& snapshot, std::uint8_t* b) noexcept {
  // The caller's buffer may hold old bytes; these zeros end and pad every name, and decode insists
  // on them.
  std::memset(b, 0, l.size);
  std::memcpy(b, l.magic, 4);
  b[4] = l.version;
  b[5] = static_cast<std::uint8_t>(snapshot.current);
  for (std::size_t i = 0; i < kNumPrograms; ++i) {
    std::uint8_t* at = b + kProgramsAt + i * l.programSize();
    putU32(at, std::bit_cast<std::uint32_t>(snapshot.gains[i]));
    if (l.ceilings) putU32(at + 4, std::bit_cast<std::uint32_t>(snapshot.ceilings[i]));
    const char* name = snapshot.names[i].data();
    // At most 23 characters, so the field's last byte stays zero and a full-length name is still
    // terminated.
    std::memcpy(at + l.nameAt(), name, strnlen(name, kProgramNameSize - 1));
  }
  // Last, since it covers every byte before it, from the magic to the final name.
  putU32(b + l.checksumAt(), crc32(b, l.checksumAt()));
}

bool decode(const Layout& l, std::span<const std::uint8_t> bytes, BankSnapshot& out) noexcept {
  // Checked before any read: every offset below lies within l.size.
  if (bytes.size() != l.size) return false;
  const std::uint8_t* b = bytes.data();
  if (std::memcmp(b, l.magic, 4) != 0 || b[4] != l.version) return false;
  if (getU32(b + l.checksumAt()) != crc32(b, l.checksumAt())) return false;
  // Filled aside and copied to out only once every program has passed. Where the layout has no
  // ceilings, s keeps its defaults.
  BankSnapshot s;
  s.current = b[5];
  // A matching checksum does not show that the values are in range, so each is still tested.
  if (!ProgramBank::isProgram(s.current)) return false;
  for (std::size_t i = 0; i < kNumPrograms; ++i) {
    const std::uint8_t* at = b + kProgramsAt + i * l.programSize();
    const float gain = std::bit_cast<float>(getU32(at));
    if (!isUnit(gain)) return false;
    if (l.ceilings) {
      const float ceiling = std::bit_cast<float>(getU32(at + 4));
      if (!isUnit(ceiling)) return false;
      s.ceilings[i] = ceiling;
    }
    // Zeros after the terminator, as encode writes them: any other bytes
    // there are damage, and one state has only one form.
    const auto* name = at + l.nameAt();
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(name, 0, kProgramNameSize));
    if (end == nullptr) return false;
    if (!std::all_of(end, name + kProgramNameSize, [](std::uint8_t c) { return c == 0; }))
      return false;
    s.gains[i] = gain;
    std::memcpy(s.names[i].data(), name, kProgramNameSize);
  }
  out = s;
  return true;
}

}  // namespace

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) noexcept {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // Shifts out one bit; 0 - (crc & 1) is all ones when that bit was set and zero otherwise, so
    // the polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putU32(std::uint8_t* at, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* at) noexcept {
  std::uint32_t v = 0;
  // Widened before the shift: a byte alone would promote to signed int, and 0x80 << 24 reaches its
  // sign bit.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return v;
}

BankSnapshot takeSnapshot(const ProgramBank& bank, std::int32_t current,
                          const Processor& processor) noexcept {
  BankSnapshot s;
  // It indexes gains below, so a number outside the bank falls back to program 0.
  s.current = ProgramBank::isProgram(current) ? current : 0;
  for (std::int32_t i = 0; i < kNumPrograms; ++i) {
    const auto k = static_cast<std::size_t>(i);
    s.gains[k] = bank[i].gain.load(std::memory_order_relaxed);
    s.ceilings[k] = bank[i].ceiling.load(std::memory_order_relaxed);
    copyText(s.names[k].data(), bank[i].name, kProgramNameSize - 1);
  }
  // After the loop, because it replaces the stored Gain just copied for the current program.
  s.gains[static_cast<std::size_t>(s.current)] = processor.getGain();
  return s;
}

void applySnapshot(const BankSnapshot& snapshot, ProgramBank& bank, Processor& processor) noexcept {
  for (std::int32_t i = 0; i < kNumPrograms; ++i) {
    const auto k = static_cast<std::size_t>(i);
    bank[i].gain.store(snapshot.gains[k], std::memory_order_relaxed);
    bank[i].ceiling.store(snapshot.ceilings[k], std::memory_order_relaxed);
    bank.setName(i, snapshot.names[k].data());
  }
  // The snapshot's current must be a valid program, as decode and takeSnapshot ensure. It only
  // picks the live Gain here; the caller has to make that program current.
  processor.setGain(snapshot.gains[static_cast<std::size_t>(snapshot.current)]);
}

std::array<std::uint8_t, kBankStateSize> encodeBankState(const BankSnapshot& snapshot) noexcept {
  std::array<std::uint8_t, kBankStateSize> b{};
  encode(kQorvLayout, snapshot, b.data());
  return b;
}

bool decodeBankState(std::span<const std::uint8_t> bytes, BankSnapshot& out) noexcept {
  return decode(kQorvLayout, bytes, out);
}

std::array<std::uint8_t, kLookaheadStateSize> encodeLookaheadState(
    const BankSnapshot& snapshot) noexcept {
  std::array<std::uint8_t, kLookaheadStateSize> b{};
  encode(kLookaheadLayout, snapshot, b.data());
  return b;
}

bool decodeLookaheadState(std::span<const std::uint8_t> bytes, BankSnapshot& out) noexcept {
  return decode(kLookaheadLayout, bytes, out);
}

namespace {

const Layout& layoutOf(Processing processing) noexcept {
  return processing == Processing::Lookahead ? kLookaheadLayout : kQorvLayout;
}

}  // namespace

std::size_t encodeState(Processing processing, const BankSnapshot& snapshot,
                        std::span<std::uint8_t, kMaxStateSize> to) noexcept {
  const Layout& l = layoutOf(processing);
  encode(l, snapshot, to.data());
  // For Qorv 458, with the rest of the buffer left unwritten.
  return l.size;
}

bool decodeState(Processing processing, std::span<const std::uint8_t> bytes,
                 BankSnapshot& out) noexcept {
  return decode(layoutOf(processing), bytes, out);
}

}  // namespace qorv
