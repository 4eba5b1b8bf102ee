// The channel layouts the CLAP plug-in offers: CLAP's form of the
// description's table, each one main input and one main output of the same
// channel count.
#pragma once

#include <cstdint>
#include <span>

#include "Abi.h"

namespace qorv::clap {

struct Layout {
  clap::id configId;  // the channel count, so ids stay stable if layouts are added
  const char* name;
  std::uint32_t channels;
  const char* portType;
  std::uint8_t map[6];  // surround positions, channel by channel
};

std::span<const Layout> layouts() noexcept;
// Null for an unknown id.
const Layout* findLayout(clap::id configId) noexcept;
const Layout& defaultLayout() noexcept;

// The bit mask of the layout's positions, and the same with the rear pair
// written as the side pair (hosts use both for a 5.1 "surround" pair).
std::uint64_t channelMask(const Layout& layout) noexcept;
std::uint64_t sideChannelMask(const Layout& layout) noexcept;
bool isSupportedMask(std::uint64_t mask) noexcept;

}  // namespace qorv::clap
