#!/usr/bin/env bash
# Qorv and Qorv Lookahead beside the peer limiters (x42-dpl, LSP Limiter):
# builds qorv_peers with the release preset, prints its table (true peak by
# its own 16x interpolation, loudness by libebur128), then checks every
# output's true peak with sox as a second, independent meter (16x by
# `rate -v 768k`, 10 dB down so that nothing clips inside sox).
# Usage: scripts/compare-peers.sh   (scripts/deps.sh bench installs the peers)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench
cmake --preset release >/dev/null
cmake --build --preset release -j 6 --target qorv_peers >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/release/bin/qorv_peers --wav "$out"
if command -v sox >/dev/null; then
  echo
  printf '%-34s %s\n' "output (sox)" "TP dBTP"
  for f in "$out"/*.wav; do
    sox "$f" -n vol -10dB rate -v 768k stats 2>&1 |
      awk -v name="$(basename "$f" .wav)" '/^Pk lev dB/ {printf "%-34s %7.2f\n", name, $4 + 10}'
  done
fi
