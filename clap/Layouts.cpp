/*
 * Turns the description's channel layouts into CLAP rows and answers lookups by config id and by
 * speaker mask. The constructor fills the table once, and the other methods just read it. A found
 * layout points into the table's own storage, so it lives no longer than the table.
 */
#include "Layouts.h"

namespace qorv::clap {

namespace {

std::uint8_t positionOf(Speaker s) noexcept {
  switch (s) {
    case Speaker::Mono:
    case Speaker::C:
      return kSurroundFC;
    case Speaker::L:
      return kSurroundFL;
    case Speaker::R:
      return kSurroundFR;
    case Speaker::Lfe:
      return kSurroundLFE;
    case Speaker::Ls:
      return kSurroundBL;
    case Speaker::Rs:
      return kSurroundBR;
  }
  return kSurroundFC;
}

}  // namespace

// CLAP's form of the description's layouts: each one main port per side.
LayoutTable::LayoutTable(const Description& d) noexcept {
  // Layouts past the capacity of rows are left out; a default among them leaves defaultRow at 0.
  for (std::size_t i = 0; i < d.layouts.size() && i < rows.size(); ++i) {
    const ChannelLayout& l = d.layouts[i];
    Layout& row = rows[count++];
    row.configId = l.channels;  // so ids stay stable if layouts are added
    row.name = l.name;
    row.channels = l.channels;
    row.portType = l.channels == 1 ? kPortMono : l.channels == 2 ? kPortStereo : kPortSurround;
    // map holds six positions, so a layout may have at most six channels.
    for (std::uint32_t c = 0; c < l.channels; ++c) row.map[c] = positionOf(l.speakers[c]);
    if (i == d.defaultLayout) defaultRow = count - 1;
  }
}

const Layout* LayoutTable::find(clap::id configId) const noexcept {
  for (const Layout& l : all())
    if (l.configId == configId) return &l;
  return nullptr;
}

std::uint64_t channelMask(const Layout& layout) noexcept {
  std::uint64_t mask = 0;
  for (std::uint32_t c = 0; c < layout.channels; ++c) mask |= std::uint64_t{1} << layout.map[c];
  return mask;
}

std::uint64_t sideChannelMask(const Layout& layout) noexcept {
  constexpr std::uint64_t rear = (1u << kSurroundBL) | (1u << kSurroundBR);
  constexpr std::uint64_t side = (1u << kSurroundSL) | (1u << kSurroundSR);
  const std::uint64_t mask = channelMask(layout);
  // Both rear bits must be set for the swap: L R Ls Rs turns into L R with the side pair, while
  // stereo comes back unchanged.
  return (mask & rear) == rear ? (mask & ~rear) | side : mask;
}

bool LayoutTable::isSupportedMask(std::uint64_t mask) const noexcept {
  for (const Layout& l : all())
    if (mask == channelMask(l) || mask == sideChannelMask(l)) return true;
  return false;
}

}  // namespace qorv::clap
