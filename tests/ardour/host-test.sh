#!/usr/bin/env bash
# Qorv's VST 3 form in a headless Ardour: scanned, listed with its module
# inside the bundle, inserted on a 6-channel track, its Gain and its program
# list as Ardour shows them (ArdourHostsQorv.lua), against what Qorv is.
# Usage: host-test.sh ARDOUR_LUA VST3_SCANNER Qorv.vst3
set -euo pipefail
here=$(realpath "$(dirname "$0")")
lua=$1 scanner=$2 bundle=$3
for tool in "$lua" "$scanner"; do
  if [ ! -x "$tool" ]; then
    echo "skipped: Ardour 7 is not installed (no ardour7-lua or ardour-vst3-scanner)"
    exit 77
  fi
done
# shellcheck source=tests/ardour/ardour-env.sh
source "$here/ardour-env.sh"
if ! ardour_scan_vst3 "$scanner" "$bundle" >"$ardour_work/scan.log" 2>&1; then
  cat "$ardour_work/scan.log"
  exit 1
fi

{
  module="WORK/vst3/Qorv.vst3/Contents/$(uname -m)-linux/Qorv.so"
  echo "plugin Qorv by Tellvane, 6 in, 6 out, module $module"
  echo "insert: 1 instance, 6 -> 6; plug-in 6 -> 6; latency 0"
  # The program parameter is Ardour's program selector, not a control.
  echo "control 0 Gain input 0..24 default 0 integer"
  for p in $(seq 0 15); do printf "program %04d Init %d\n" "$p" $((p + 1)); done
  echo "program 0016 none"
} >"$ardour_work/expected.txt"
QORV_FACTS="$ardour_work/facts.txt" ardour_lua "$lua" "$here/ArdourHostsQorv.lua" \
  >"$ardour_work/out.txt" 2>&1 || status=$?
# Ardour's errors count as facts too.
{
  sed "s|$ardour_work|WORK|g" "$ardour_work/facts.txt" 2>/dev/null || true
  grep -E '^Error' "$ardour_work/out.txt" || true
} >"$ardour_work/seen.txt"
if ! diff -u "$ardour_work/expected.txt" "$ardour_work/seen.txt"; then
  echo "Ardour's whole output:"
  cat "$ardour_work/out.txt"
  exit 1
fi
cat "$ardour_work/seen.txt"
exit "${status:-0}"
