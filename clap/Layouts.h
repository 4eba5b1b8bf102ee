// The channel layouts the CLAP plug-in offers: CLAP's form of the
// description's table, each one main input and one main output of the same
// channel count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Abi.h"
#include "Description.h"

namespace qorv::clap {

struct Layout {
  clap::id configId;  // the channel count, so ids stay stable if layouts are added
  const char* name;
  std::uint32_t channels;
  const char* portType;
  std::uint8_t map[6];  // surround positions, channel by channel
};

// One description's layouts in CLAP's terms; fixed storage, built once per
// instance.
class LayoutTable {
 public:
  explicit LayoutTable(const Description& description) noexcept;

  std::span<const Layout> all() const noexcept { return {rows.data(), count}; }
  // Null for an unknown id.
  const Layout* find(clap::id configId) const noexcept;
  const Layout& defaultLayout() const noexcept { return rows[defaultRow]; }
  bool isSupportedMask(std::uint64_t mask) const noexcept;

 private:
  std::array<Layout, 8> rows{};
  std::size_t count = 0;
  std::size_t defaultRow = 0;
};

// The bit mask of the layout's positions, and the same with the rear pair
// written as the side pair (hosts use both for a 5.1 "surround" pair).
std::uint64_t channelMask(const Layout& layout) noexcept;
std::uint64_t sideChannelMask(const Layout& layout) noexcept;

}  // namespace qorv::clap
