// One host block, split at sample-accurate parameter points: the engine
// runs from the last split to each point that changes the whole-decibel
// Gain, then on to the block's end. A format turns its host's events into
// points in the order it means them; the runner never allocates.
//
// Offsets are the host's, unsigned: one beyond the block acts at its end,
// one before the last split acts there (points out of order, repeated).
#pragma once

#include <array>
#include <cstdint>

#include "Instance.h"
#include "Processor.h"

namespace qorv {

class BlockRunner {
 public:
  // Audio thread (or the main thread for a flush without audio). With null
  // buffers only the values are taken. Takes a state the main thread
  // loaded, so the whole block plays it.
  BlockRunner(Instance& instance, const float* const* inputs, float* const* outputs,
              std::uint32_t frames) noexcept;

  // A Gain point in whole decibels.
  void gainDb(std::uint32_t offset, std::int32_t db) noexcept;
  // A program point: the program becomes current and its Gain plays.
  void program(std::uint32_t offset, std::int32_t program) noexcept;
  // Runs the rest of the block; true when a point changed Gain.
  bool finish() noexcept;

  std::int32_t currentDb() const noexcept { return db; }

 private:
  void runTo(std::uint32_t offset) noexcept;

  Instance& instance;
  const float* const* inputs;
  float* const* outputs;
  std::uint32_t frames;
  std::uint32_t done = 0;
  std::int32_t db;
  bool changed = false;
};

}  // namespace qorv
