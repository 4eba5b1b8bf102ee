/*
 * Packs one program into a fixed-size byte record and unpacks it again. Both directions share the
 * offsets below, and the checksum covers everything before itself. Decoding tests size, magic,
 * version and checksum before it interprets any value, and fills a local record that reaches the
 * caller only once all checks have passed.
 */
#include "ProgramChunk.h"

#include <bit>
#include <cstring>

#include "BankState.h"

namespace qorv::vst2 {

namespace {

constexpr std::uint8_t kMagic[4] = {'Q', 'L', 'p', 'r'};
constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kGainAt = 5;
constexpr std::size_t kCeilingAt = 9;
constexpr std::size_t kNameAt = 13;
// With the 24-byte name field this is 13 + 24 = 37, and four checksum bytes end the record at 41.
constexpr std::size_t kChecksumAt = kNameAt + kProgramNameSize;
static_assert(kChecksumAt + 4 == kProgramChunkSize);

bool isValue(float v) noexcept { return v >= 0.0f && v <= 1.0f; }  // NaN is not

}  // namespace

std::array<std::uint8_t, kProgramChunkSize> encodeProgramChunk(
    const ProgramRecord& record) noexcept {
  // Zero-filled, which supplies the name's terminator and the padding that decoding insists on.
  std::array<std::uint8_t, kProgramChunkSize> bytes{};
  std::uint8_t* b = bytes.data();
  std::memcpy(b, kMagic, sizeof kMagic);
  b[kVersionAt] = kProgramChunkVersion;
  putU32(b + kGainAt, std::bit_cast<std::uint32_t>(record.gain));
  putU32(b + kCeilingAt, std::bit_cast<std::uint32_t>(record.ceiling));
  const std::size_t length = strnlen(record.name.data(), kProgramNameSize - 1);
  std::memcpy(b + kNameAt, record.name.data(), length);
  // Must come last, as it sums the 37 bytes written above.
  putU32(b + kChecksumAt, crc32(b, kChecksumAt));
  return bytes;
}

bool decodeProgramChunk(std::span<const std::uint8_t> bytes, ProgramRecord& out) noexcept {
  // Checked first, so that the reads at fixed offsets below stay inside the span.
  if (bytes.size() != kProgramChunkSize) return false;
  const std::uint8_t* b = bytes.data();
  if (std::memcmp(b, kMagic, sizeof kMagic) != 0 || b[kVersionAt] != kProgramChunkVersion)
    return false;
  if (getU32(b + kChecksumAt) != crc32(b, kChecksumAt)) return false;
  ProgramRecord r;
  r.gain = std::bit_cast<float>(getU32(b + kGainAt));
  r.ceiling = std::bit_cast<float>(getU32(b + kCeilingAt));
  if (!isValue(r.gain) || !isValue(r.ceiling)) return false;
  const char* name = reinterpret_cast<const char*>(b + kNameAt);
  const std::size_t length = strnlen(name, kProgramNameSize);
  // A length equal to the field size means no terminator was found.
  if (length == kProgramNameSize) return false;
  for (std::size_t i = length; i < kProgramNameSize; ++i)
    if (name[i] != 0) return false;
  std::memcpy(r.name.data(), name, kProgramNameSize);
  out = r;
  return true;
}

}  // namespace qorv::vst2
