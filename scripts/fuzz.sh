#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, ASan + UBSan) and runs each
# for a bounded time from its seed corpus in fuzz/corpus/<name>/, then prints
# its executions and coverage. Fails if any fuzzer finds a fault.
#   scripts/fuzz.sh [seconds per fuzzer]     (default 60, or $QORV_FUZZ_SECONDS)
# Inputs found on the way go to build/fuzz/corpus/<name>/ (the seeds in the
# repository stay as they are), faults to build/fuzz/crashes/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${QORV_FUZZ_SECONDS:-60}}

bash scripts/deps.sh test
echo "== fuzz: configure and build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

status=0
summary=()
for fuzzer in build/fuzz/bin/*_fuzz; do
  name=$(basename "$fuzzer")
  seeds=fuzz/corpus/$name
  work=build/fuzz/corpus/$name
  crashes=build/fuzz/crashes/$name
  log=build/fuzz/$name.log
  mkdir -p "$work" "$crashes"
  echo "== fuzz: $name for ${seconds} s"
  if "$fuzzer" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$work" "$seeds" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    tail -n 40 "$log"
  fi
  grep -h 'engine leaves its output unwritten' "$log" | head -n 1 || true
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  coverage=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -n 1 |
    sed -E 's/.* (cov: [0-9]+) (ft: [0-9]+) (corp: [^ ]+).*/\1 \2 \3/')
  summary+=("$name: $result, ${execs:-?} executions (${rate:-?}/s), ${coverage:-no coverage line}")
done
[ ${#summary[@]} -gt 0 ] || { echo "no fuzzers were built"; exit 1; }

echo "== fuzz: summary"
printf '%s\n' "${summary[@]}"
[ "$status" -eq 0 ] || echo "faults written to build/fuzz/crashes/"
exit "$status"
