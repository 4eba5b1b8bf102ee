#!/usr/bin/env bash
# Builds the Windows plug-in (qorv.dll, preset windows) and runs its tests
# under wine, in a private temporary WINEPREFIX and a private Xvfb, both made
# before the tests and ended by their process ids afterwards; wine's own
# temporary files stay inside the run's folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh windows

jobs=$(nproc)
echo "== windows: configure and build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

work=$(mktemp -d /tmp/qorv-windows.XXXXXX)
xvfb_pid=
wineserver_pid=
cleanup() {
  # The wine processes of this run are those with its prefix; each is
  # ended by its id, then the server.
  local pids=() p
  for p in /proc/[0-9]*; do
    if { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$work/prefix"; then
      [ "${p#/proc/}" != "$wineserver_pid" ] && pids+=("${p#/proc/}")
    fi
  done
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 20); do
      local alive=0
      for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
      [ "$alive" = 0 ] && break
      sleep 0.1
    done
    kill -9 "${pids[@]}" 2>/dev/null || true  # a driver host may ignore the request
  fi
  if [ -n "$wineserver_pid" ]; then
    kill "$wineserver_pid" 2>/dev/null || true
    wait "$wineserver_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

n=90
while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
Xvfb ":${n}" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X${n}" ] && break
  sleep 0.05
done

# Debian's wine keeps its server's socket folder (wine-XXXXXX) in TMPDIR and
# leaves it when its server is ended: inside $work it goes with the run.
mkdir "$work/tmp"
export TMPDIR="$work/tmp"
export DISPLAY=":${n}" WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or Gecko installer prompts
echo "== windows: wine prefix"
# wine's first start builds the prefix and takes several seconds. Then one
# persistent server, in the foreground so that its id is the one to end,
# serves the whole run: each test starts in milliseconds, and no background
# process of a fresh start holds on to ctest's output pipe.
wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -f -p >/dev/null 2>&1 &
wineserver_pid=$!
wine cmd /c exit >/dev/null 2>&1  # starts the prefix's services on that server

# The Linux build's engine output is the reference for the Windows one.
echo "== windows: Linux reference (preset ci)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target engine_signature
build/ci/bin/engine_signature >"$work/linux-signature.txt"
QORV_LINUX_SIGNATURE=$(winepath -w "$work/linux-signature.txt")
export QORV_LINUX_SIGNATURE

echo "== windows: tests"
# Now and then, under load, a wine process ends before the test program's
# main runs (no output, a few milliseconds): such a start is tried once more.
# A test that fails again fails the run.
if ! ctest --preset windows -j "$jobs"; then
  echo "== windows: the failed tests once more, one at a time"
  ctest --preset windows --rerun-failed
fi
