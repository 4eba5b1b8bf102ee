// File names are bytes; JSON and cairo's text take only UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qorv::render {

// `text` with every byte that breaks UTF-8 (a Latin-1 name, a cut sequence,
// an overlong form or a surrogate) replaced by U+FFFD; valid text unchanged.
std::string validUtf8(std::string_view text);

}  // namespace qorv::render
