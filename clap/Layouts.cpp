/*
 * Keeps a constant table of channel layouts and answers lookups by id and by surround mask. Masks
 * are computed from the table's position maps on each call, so a new row is found by every lookup
 * without further changes.
 */
#include "Layouts.h"

#include <array>

namespace qorv::clapfmt {

namespace {

using namespace clap;

// 5.1 in the VST plug-in's channel order: L R C Lfe Ls Rs.
constexpr std::array<Layout, 6> kLayouts{{
    {1, "Mono", 1, kPortMono, {kSurroundFC}},
    {2, "Stereo", 2, kPortStereo, {kSurroundFL, kSurroundFR}},
    {3, "3.0 (L R C)", 3, kPortSurround, {kSurroundFL, kSurroundFR, kSurroundFC}},
    {4, "Quadraphonic", 4, kPortSurround, {kSurroundFL, kSurroundFR, kSurroundBL, kSurroundBR}},
    {5, "5.0", 5, kPortSurround, {kSurroundFL, kSurroundFR, kSurroundFC, kSurroundBL, kSurroundBR}},
    {6,
     "5.1",
     6,
     kPortSurround,
     {kSurroundFL, kSurroundFR, kSurroundFC, kSurroundLFE, kSurroundBL, kSurroundBR}},
}};

}  // namespace

std::span<const Layout> layouts() noexcept { return kLayouts; }

const Layout* findLayout(clap::id configId) noexcept {
  for (const Layout& l : kLayouts)
    if (l.configId == configId) return &l;
  return nullptr;
}

// The last row is the default, so a layout appended to the table would replace 5.1 here.
const Layout& defaultLayout() noexcept { return kLayouts.back(); }

std::uint64_t channelMask(const Layout& layout) noexcept {
  std::uint64_t mask = 0;
  // Stops at the channel count: unused map entries are zero and would wrongly set bit 0.
  for (std::uint32_t c = 0; c < layout.channels; ++c) mask |= std::uint64_t{1} << layout.map[c];
  return mask;
}

std::uint64_t sideChannelMask(const Layout& layout) noexcept {
  constexpr std::uint64_t rear = (1u << kSurroundBL) | (1u << kSurroundBR);
  constexpr std::uint64_t side = (1u << kSurroundSL) | (1u << kSurroundSR);
  const std::uint64_t mask = channelMask(layout);
  // Swaps only when both rear bits are present; mono, stereo and 3.0 come back unchanged.
  return (mask & rear) == rear ? (mask & ~rear) | side : mask;
}

// Needs an exact match: a subset or superset of a layout's positions is refused.
bool isSupportedMask(std::uint64_t mask) noexcept {
  for (const Layout& l : kLayouts)
    if (mask == channelMask(l) || mask == sideChannelMask(l)) return true;
  return false;
}

}  // namespace qorv::clapfmt
