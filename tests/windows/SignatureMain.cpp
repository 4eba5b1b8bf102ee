// Prints the engine signature of the Linux build: the reference that the
// Windows build's tests compare their own with (scripts/windows-test.sh).
#include <cstdio>

#include "EngineSignature.h"

int main() {
  for (const std::string& line : testhost::engineSignature()) std::printf("%s\n", line.c_str());
  return 0;
}
