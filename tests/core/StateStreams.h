// Byte streams over vectors for the instance's saved state, and the banks
// the tests load.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BankState.h"
#include "Instance.h"
#include "Processor.h"

namespace coretest {

struct VectorSink final : qorv::ByteSink {
  bool write(const std::uint8_t* data, std::size_t size) noexcept override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<std::uint8_t> bytes;
};

// Moves at most chunk bytes a call; answers -1 once failAt bytes have moved,
// or, with overclaim, one byte more than it was asked for.
struct VectorSource final : qorv::ByteSource {
  explicit VectorSource(std::vector<std::uint8_t> data, std::size_t chunk = 3,
                        std::size_t failAt = SIZE_MAX, bool overclaim = false)
      : bytes(std::move(data)), chunk(chunk), failAt(failAt), overclaim(overclaim) {}
  std::int64_t read(std::uint8_t* data, std::size_t capacity) noexcept override {
    if (position >= failAt) return -1;
    if (overclaim) return static_cast<std::int64_t>(capacity + 1);
    const std::size_t n = std::min({chunk, capacity, bytes.size() - position, failAt - position});
    if (n > 0) std::memcpy(data, bytes.data() + position, n);
    position += n;
    return static_cast<std::int64_t>(n);
  }
  std::vector<std::uint8_t> bytes;
  std::size_t chunk, failAt, position = 0;
  bool overclaim;
};

// A bank with every program's Gain and name its own, from seed.
inline qorv::BankSnapshot bank(std::int32_t current, std::int32_t seed) {
  qorv::BankSnapshot s;
  s.current = current;
  for (std::int32_t i = 0; i < qorv::kNumPrograms; ++i) {
    const auto k = static_cast<std::size_t>(i);
    s.gains[k] = qorv::gainOfDb((i * 7 + seed) % 25);
    const std::string name = "Bank " + std::to_string(seed) + " #" + std::to_string(i);
    std::copy(name.begin(), name.end(), s.names[k].begin());
  }
  return s;
}

inline std::vector<std::uint8_t> bytesOf(const qorv::BankSnapshot& s) {
  const auto b = qorv::encodeBankState(s);
  return {b.begin(), b.end()};
}

inline std::vector<std::uint8_t> saved(const qorv::Instance& instance) {
  VectorSink sink;
  instance.saveState(sink);
  return sink.bytes;
}

inline bool load(qorv::Instance& instance, const qorv::BankSnapshot& s) {
  VectorSource source(bytesOf(s));
  return instance.loadState(source);
}

// What the load stress tests alternate: two banks with the same current
// program (so Gain points only ever write that one) that differ in every
// other, and their bytes.
struct RacingBanks {
  explicit RacingBanks(std::int32_t current)
      : banks{bank(current, 0), bank(current, 11)}, bytes{bytesOf(banks[0]), bytesOf(banks[1])} {}
  qorv::BankSnapshot banks[2];
  std::vector<std::uint8_t> bytes[2];
};

// Whether saved bytes hold the loaded bank in every program but the current
// one, whose Gain the audio thread's points may have changed since.
inline bool othersHold(const std::vector<std::uint8_t>& saved, const qorv::BankSnapshot& loaded) {
  qorv::BankSnapshot s;
  if (!qorv::decodeBankState(saved, s) || s.current != loaded.current) return false;
  for (std::int32_t i = 0; i < qorv::kNumPrograms; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (s.names[k] != loaded.names[k]) return false;
    if (i != loaded.current &&
        std::bit_cast<std::uint32_t>(s.gains[k]) != std::bit_cast<std::uint32_t>(loaded.gains[k]))
      return false;
  }
  return true;
}

}  // namespace coretest
