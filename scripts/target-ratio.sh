#!/usr/bin/env bash
# Target mode against a plain render of the same file at the gain the
# target chose, side by side in one run: each target is run, its chosen gain
# read from the JSON, then both are timed alternately REPEAT times (pinned
# with CPUS when given). Prints the wall and CPU (user + system) medians and
# their ratios, and the trials each target took. The benchmark
# (bench/TargetBench.cpp, TargetAgainstPlain) is the measure of two minutes
# in memory; this is for the command line as a whole on a real disk, and for
# lengths whose trials no longer fit in memory (ten minutes of 5.1).
#
#   scripts/target-ratio.sh [SECONDS] [REPEAT]   (defaults 120 and 5)
#   CPUS=10-13 LOOKAHEAD=1 TARGETS="-23 -16 -14 -9" scripts/target-ratio.sh 600 3
set -euo pipefail
seconds=${1:-120}
repeat=${2:-5}
targets=${TARGETS:-"-23 -16 -14 -9"}
bin=${BIN:-build/ci/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
if [[ -n ${CPUS:-} ]]; then pin=(taskset -c "$CPUS"); fi
mode=()
if [[ -n ${LOOKAHEAD:-} ]]; then mode=(--lookahead); fi
"$bin/qorv-demo-signal" "$work/in.wav" "$seconds" >/dev/null

# Wall and CPU seconds of one run, as "wall cpu".
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "${pin[@]}" "$bin/qorv-render" "${mode[@]}" "$@" \
    >/dev/null 2>&1
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%s s of 5.1%s, %s runs each%s\n' "$seconds" "${LOOKAHEAD:+ through the lookahead}" \
  "$repeat" "${CPUS:+, on CPUs $CPUS}"
printf '%-7s %-5s %-14s %-19s %-19s %s\n' target gain trials "wall target/plain" \
  "cpu target/plain" "ratio wall, cpu"
for target in $targets; do
  "${pin[@]}" "$bin/qorv-render" "${mode[@]}" --target-lufs "$target" --json "$work/t.json" \
    "$work/in.wav" "$work/out.wav" >/dev/null 2>&1
  read -r gain trials < <(python3 -c '
import json, sys
f = json.load(open(sys.argv[1]))["files"][0]
print(f["gain_db"], ",".join(str(t["gain_db"]) for t in f["trials"]))' "$work/t.json")
  : >"$work/target"
  : >"$work/plain"
  for ((i = 0; i < repeat; ++i)); do
    # Which goes first alternates, so that neither always finds the cache warm.
    if ((i % 2 == 0)); then
      timed --target-lufs "$target" "$work/in.wav" "$work/out.wav" >>"$work/target"
      timed --gain-db "$gain" "$work/in.wav" "$work/out.wav" >>"$work/plain"
    else
      timed --gain-db "$gain" "$work/in.wav" "$work/out.wav" >>"$work/plain"
      timed --target-lufs "$target" "$work/in.wav" "$work/out.wav" >>"$work/target"
    fi
  done
  tw=$(cut -d' ' -f1 "$work/target" | median)
  tc=$(cut -d' ' -f2 "$work/target" | median)
  pw=$(cut -d' ' -f1 "$work/plain" | median)
  pc=$(cut -d' ' -f2 "$work/plain" | median)
  printf '%-7s %-5s %-14s %-19s %-19s %s\n' "$target" "$gain dB" "$trials" "$tw / $pw s" \
    "$tc / $pc s" "$(awk -v a="$tw" -v b="$pw" -v c="$tc" -v d="$pc" \
      'BEGIN { printf "%.2fx, %.2fx", a / b, c / d }')"
  printf '  wall target: %s   plain: %s\n' "$(cut -d' ' -f1 "$work/target" | tr '\n' ' ')" \
    "$(cut -d' ' -f1 "$work/plain" | tr '\n' ' ')"
done
