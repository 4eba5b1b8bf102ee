// For the test programs that run the built qorv-render as a user does; each
// defines QORV_RENDER_EXE (and QORV_PLUGIN where it loads the real plug-in).
#pragma once

#include <string>
#include <vector>

#include "Support.h"

namespace qorv::render::test {

#ifdef QORV_PLUGIN
inline constexpr const char* kQorv = QORV_PLUGIN;
#else
inline constexpr const char* kQorv = "";
#endif

// qorv-render with these arguments, in cwd.
inline RunResult render(std::vector<std::string> args, const TempDir& cwd) {
  args.insert(args.begin(), QORV_RENDER_EXE);
  return run(args, cwd.path().string());
}

// A run's outcome for a failed expectation's message.
inline std::string describe(const RunResult& r) {
  return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) +
         "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

}  // namespace qorv::render::test
