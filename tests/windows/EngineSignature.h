// The engine's output through the plug-in's AEffect record, summed up as
// hashes of the output bits: the same generated signals and gains on every
// platform, so that the Windows build can be compared with the Linux one.
#pragma once

#include <string>
#include <vector>

namespace testhost {

// One line per case, "<case> <hash>", the inputs' own hash first so that a
// difference in the generator itself shows as such.
std::vector<std::string> engineSignature();

}  // namespace testhost
