/*
 * Plays one host block in pieces, so that parameter changes land on their frame. Each change first
 * runs the audio up to its offset with the old values, then hands the new one to the instance;
 * finish plays what is left, so it has to follow the last point. The db and setting members mirror
 * the values in force, so a point repeating them costs no split.
 */
#include "BlockRunner.h"

#include <algorithm>
#include <limits>

#include "GainDb.h"

namespace qorv {

BlockRunner::BlockRunner(Instance& instance, const float* const* inputs, float* const* outputs,
                         std::uint32_t frames) noexcept
    : instance(instance),
      inputs(inputs),
      outputs(outputs),
      // The engine counts frames in 32-bit signed integers.
      frames(
          std::min(frames, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))) {
  // First, so that db and setting start from the loaded state and not from the values it replaces.
  instance.takeLoadedState();
  db = gainDbOf(instance.engine().getGain());
  // Only a program point reads Qorv's setting: it is looked up then, and
  // nothing before it in the block can have changed it.
  if (instance.isLookahead()) {
    setting = instance.ceilingSetting();
    settingKnown = true;
  }
}

std::int32_t BlockRunner::currentCeiling() const noexcept {
  return settingKnown ? setting : instance.ceilingSetting();
}

void BlockRunner::runTo(std::uint32_t offset) noexcept {
  const std::uint32_t end = std::min(offset, frames);
  // Without buffers no audio runs, yet the point still takes effect; an offset at or before done
  // adds no piece.
  if (inputs == nullptr || outputs == nullptr || end <= done) return;
  if (done == 0) {
    // The whole block or its first piece: the host's buffers as they are.
    instance.process(inputs, outputs, static_cast<std::int32_t>(end));
    done = end;
    return;
  }
  // Later pieces start at done: with 512 frames and changes at 100 and 300, they cover 100 to 300
  // and 300 to 512. A null channel stays null, as adding done would hide that.
  std::array<const float*, kMaxChannels> in{};
  std::array<float*, kMaxChannels> out{};
  const std::int32_t n = instance.channels();
  for (std::int32_t c = 0; c < n; ++c) {
    const auto k = static_cast<std::size_t>(c);
    in[k] = inputs[c] != nullptr ? inputs[c] + done : nullptr;
    out[k] = outputs[c] != nullptr ? outputs[c] + done : nullptr;
  }
  instance.process(in.data(), out.data(), static_cast<std::int32_t>(end - done));
  done = end;
}

void BlockRunner::gainDb(std::uint32_t offset, std::int32_t next) noexcept {
  if (next == db) return;
  runTo(offset);
  db = next;
  instance.applyGainDb(db);
  changed = true;
}

void BlockRunner::ceiling(std::uint32_t offset, std::int32_t next) noexcept {
  if (!instance.isLookahead() || !isCeilingSetting(next) || next == setting) return;
  runTo(offset);
  setting = next;
  instance.applyCeilingSetting(setting);
  changed = true;
}

void BlockRunner::parameter(std::uint32_t offset, std::uint32_t index, double normalised) noexcept {
  const auto& parameters = instance.description().parameters;
  if (index >= parameters.size()) return;
  const ParameterInfo& info = parameters[index];
  if (info.kind == ParameterKind::Ceiling)
    ceiling(offset, stepOf(info, normalised));
  else
    gainDb(offset, stepOf(info, normalised));
}

void BlockRunner::program(std::uint32_t offset, std::int32_t program) noexcept {
  // Choosing the playing program again does nothing, so a Gain moved since then is kept.
  if (program == instance.playingProgram() || !ProgramBank::isProgram(program)) return;
  const std::int32_t next = gainDbOf(instance.storedGain(program));
  // Qorv's programs all hold the default Ceiling: only Gain splits.
  const std::int32_t nextSetting =
      ceilingSettingOf(static_cast<double>(instance.storedCeiling(program)));
  if (!settingKnown) {
    setting = instance.ceilingSetting();
    settingKnown = true;
  }
  // No split where both values stay the same, but the program still has to become current.
  if (next != db || nextSetting != setting) runTo(offset);
  instance.applyProgram(program);
  db = next;
  setting = nextSetting;
  changed = true;
}

bool BlockRunner::finish() noexcept {
  runTo(frames);
  return changed;
}

}  // namespace qorv
