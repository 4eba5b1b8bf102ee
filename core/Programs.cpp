/*
 * Moves program names in and out of the bank within the fixed field size, numbering the default
 * name only in the displayed text.
 */
#include "Programs.h"

#include <cstdio>
#include <cstring>

namespace qorv {

void copyText(char* to, const char* from, std::size_t maxChars) noexcept {
  const std::size_t length = strnlen(from, maxChars);
  std::memcpy(to, from, length);
  to[length] = 0;
}

void ProgramBank::setName(std::int32_t index, const char* name) noexcept {
  if (name == nullptr) return;
  copyText((*this)[index].name, name, kProgramNameSize - 1);
}

void ProgramBank::displayName(std::int32_t index, char* text) const noexcept {
  const char* stored = (*this)[index].name;
  // Compared by content, so a program the user names "Init" is numbered too: index 0 gives "Init
  // 1".
  if (std::strcmp(stored, kInitName) == 0)
    std::snprintf(text, kProgramNameSize, "%s %d", kInitName, static_cast<int>(index) + 1);
  else
    copyText(text, stored, kProgramNameSize - 1);
}

}  // namespace qorv
