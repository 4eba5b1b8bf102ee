#!/usr/bin/env bash
# ardour-lua.sh ARDOUR_LUA SCRIPT LV2_DIR: runs a Lua script in a headless
# Ardour with a home and session folder of its own, removed afterwards.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
HOME="$dir" QORV_SESSION_DIR="$dir" LV2_PATH="$3" "$1" "$2"
