#!/usr/bin/env bash
# Builds Qorv and runs every test: the optimised build with warnings as
# errors, the engine's tests again with its SSE2 code paths switched off,
# the whole suite again under AddressSanitizer + UBSan, and the
# threading tests under ThreadSanitizer, the Windows plug-in's tests
# under wine, and the aarch64 cross build's under qemu (scripts/arm64-test.sh);
# the packages are built and checked, and (as root) the amd64 one is
# installed and removed again. GUI tests run in a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test

echo "== format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

jobs=$(nproc)
run_preset() {
  local preset=$1
  echo "== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== ${preset}: tests"
  bash scripts/with-xvfb.sh ctest --preset "$preset" -j "$jobs"
}

run_preset ci
bash scripts/package.sh
bash scripts/install-test.sh
bash scripts/install-test.sh --arch arm64
bash scripts/arm64-test.sh
run_preset scalar
bash scripts/windows-test.sh
run_preset asan
run_preset tsan
bash scripts/fuzz.sh
