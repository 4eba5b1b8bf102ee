#!/usr/bin/env bash
# Builds the Windows plug-in (qorv.dll, preset windows) and runs its tests
# under wine, in a private temporary WINEPREFIX and a private Xvfb, both made
# before the tests and ended by their process ids afterwards
# (scripts/wine-session.sh); then the installer's test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh windows

jobs=$(nproc)
echo "== windows: configure and build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh
echo "== windows: wine prefix"
wine_session_start windows

# The Linux build's engine output is the reference for the Windows one.
echo "== windows: Linux reference (preset ci)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target engine_signature
build/ci/bin/engine_signature >"$wine_work/linux-signature.txt"
QORV_LINUX_SIGNATURE=$(winepath -w "$wine_work/linux-signature.txt")
export QORV_LINUX_SIGNATURE

echo "== windows: tests"
# Now and then, under load, a wine process ends before the test program's
# main runs (no output, a few milliseconds): such a start is tried once more.
# A test that fails again fails the run.
if ! ctest --preset windows -j "$jobs"; then
  echo "== windows: the failed tests once more, one at a time"
  ctest --preset windows --rerun-failed
fi

# The installer and the zip, in a prefix of their own.
bash scripts/windows-installer-test.sh
