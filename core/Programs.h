// The bank of 16 programs that every format shares: each stores a Gain value,
// a Ceiling value (Qorv Lookahead's; Qorv leaves it at its default) and a
// name. The current program is always the live setting; which one is
// current is the format's to keep (VST 2.4's curProgram, a CLAP state).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Parameters.h"

namespace qorv {

constexpr std::int32_t kNumPrograms = 16;
// The name field: 23 characters and the terminator.
constexpr std::size_t kProgramNameSize = 24;
constexpr char kInitName[] = "Init";

// Copies at most maxChars characters of from (read no further) and always
// terminates: to holds maxChars + 1 bytes.
void copyText(char* to, const char* from, std::size_t maxChars) noexcept;

struct PluginProgram {
  // Written from any host thread; one whole store suffices.
  std::atomic<float> gain{0.0f};
  std::atomic<float> ceiling{ceilingOfSetting(kCeilingDefault)};
  char name[kProgramNameSize] = "Init";
};

class ProgramBank {
 public:
  static constexpr bool isProgram(std::int32_t index) noexcept {
    return index >= 0 && index < kNumPrograms;
  }

  // index must be a program (isProgram).
  PluginProgram& operator[](std::int32_t index) noexcept {
    return programs[static_cast<std::size_t>(index)];
  }
  const PluginProgram& operator[](std::int32_t index) const noexcept {
    return programs[static_cast<std::size_t>(index)];
  }

  // A longer name is cut to 23 characters; a null one changes nothing.
  void setName(std::int32_t index, const char* name) noexcept;
  // The name as a user sees it: "Init" is numbered ("Init 1" … "Init 16"),
  // any other name is copied as stored. text holds kProgramNameSize bytes.
  void displayName(std::int32_t index, char* text) const noexcept;

 private:
  std::array<PluginProgram, kNumPrograms> programs;
};

}  // namespace qorv
