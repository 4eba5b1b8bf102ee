// The component's own state with the current program's Gain changed, as a
// host would hand it to setComponentState after a load.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "BankState.h"

namespace vst3host {

inline std::optional<std::vector<std::uint8_t>> stateWithGain(
    const std::vector<std::uint8_t>& state, float gain) {
  qorv::BankSnapshot snapshot;
  if (!qorv::decodeBankState(std::span<const std::uint8_t>(state), snapshot)) return std::nullopt;
  snapshot.gains[static_cast<std::size_t>(snapshot.current)] = gain;
  const auto bytes = qorv::encodeBankState(snapshot);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace vst3host
