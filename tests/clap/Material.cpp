#include "Material.h"

#include <algorithm>

#include "Processor.h"

namespace claphost {

Channels vstReference(const Channels& input, const std::vector<Block>& blocks) {
  std::vector<reference::Block> points;
  points.reserve(blocks.size());
  for (const Block& b : blocks) {
    points.push_back({static_cast<std::int32_t>(b.frames), {}});
    // Whole decibels of Gain's range (0 to 24) come back whole from the
    // parameter value, so the cuts fall where the events change them.
    for (const auto& [time, db] : b.events)
      points.back().gain.emplace_back(static_cast<std::int32_t>(std::min(time, b.frames)),
                                      qorv::gainOfDb(static_cast<std::int32_t>(db)));
  }
  return reference::vstReference(input, points);
}

Channels vstSplit(const Channels& input, std::uint32_t frames, std::uint32_t at) {
  return reference::vstSplit(input, static_cast<std::int32_t>(frames),
                             static_cast<std::int32_t>(at));
}

}  // namespace claphost
