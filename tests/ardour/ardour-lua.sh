#!/usr/bin/env bash
# ardour-lua.sh ARDOUR_LUA SCRIPT LV2_DIR EXPECTED: runs one Lua script in a
# headless Ardour of its own (ardour-env.sh) that finds the LV2 bundles in
# LV2_DIR, and passes when the script ends well and the facts it reports
# (qorv.fact) are exactly the lines of EXPECTED. The facts go to a file of
# their own: Ardour's threads print into the middle of stdout's lines.
set -euo pipefail
# shellcheck source=tests/ardour/ardour-env.sh
source "$(dirname "$0")/ardour-env.sh"
export LV2_PATH="$3"
expected=$(realpath "$4")
status=0
QORV_FACTS="$ardour_work/facts.txt" ardour_lua "$1" "$(realpath "$2")" \
  >"$ardour_work/out.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! diff -u "$expected" "$ardour_work/facts.txt"; then
  echo "FAIL: Ardour's step ended with status $status or reported other facts; its whole output:"
  cat "$ardour_work/out.txt"
  exit 1
fi
cat "$ardour_work/facts.txt"
