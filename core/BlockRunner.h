// One host block, split at sample-accurate parameter points: the engine
// runs from the last split to each point that changes the whole-decibel
// Gain (or Qorv Lookahead's Ceiling setting), then on to the block's end, so
// a change at offset t applies from input frame t. A format turns its host's events into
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
  // A Ceiling point as a setting (Parameters.h); Qorv has no Ceiling and
  // ignores it.
  void ceiling(std::uint32_t offset, std::int32_t setting) noexcept;
  // A point for the description's parameter index on the normalised scale,
  // by that parameter's steps; other indices are ignored.
  void parameter(std::uint32_t offset, std::uint32_t index, double normalised) noexcept;
  // A program point: the program becomes current and its Gain (and
  // Ceiling) plays.
  void program(std::uint32_t offset, std::int32_t program) noexcept;
  // Runs the rest of the block; true when a point changed Gain.
  bool finish() noexcept;

  std::int32_t currentDb() const noexcept { return db; }
  std::int32_t currentCeiling() const noexcept;

 private:
  void runTo(std::uint32_t offset) noexcept;

  Instance& instance;
  const float* const* inputs;
  float* const* outputs;
  std::uint32_t frames;
  std::uint32_t done = 0;
  std::int32_t db;
  std::int32_t setting = 0;
  bool settingKnown = false;
  bool changed = false;
};

}  // namespace qorv
