#!/usr/bin/env bash
# ardour-lua.sh ARDOUR_LUA SCRIPT LV2_DIR: runs one Lua script in a headless
# Ardour of its own (ardour-env.sh) that finds the LV2 bundles in LV2_DIR.
set -euo pipefail
source "$(dirname "$0")/ardour-env.sh"
export LV2_PATH="$3"
ardour_lua "$1" "$(realpath "$2")"
