# shellcheck shell=bash
# Sourced by the headless Ardour tests: a private folder for Ardour's home,
# configuration, plug-in caches and session, removed on exit, and the steps
# every test takes. Ardour's tools are given by the caller (CMake found them).
#   ardour_scan_vst2 SCANNER QORV.so      (then LXVST_PATH finds the copy)
#   ardour_scan_vst3 SCANNER Qorv.vst3    (then VST3_PATH finds the copy)
#   ardour_lua LUA SCRIPT ARGS...         one step, one process; the lines
#                                         it reports (qorv.fact) go to the
#                                         file QORV_FACTS names, if set
# QORV_ARDOUR_KEEP=1 keeps the folder for a look afterwards.
# QORV_ARDOUR_SECONDS (default 100): the time all steps together may take,
# set a little under the test's own limit, so that a step that hangs is
# cut off (and said so) while the folder can still be removed: CTest's
# limit kills everything at once.
ardour_work=$(mktemp -d /tmp/qorv-ardour.XXXXXX)
if [ "${QORV_ARDOUR_KEEP:-}" = 1 ]; then
  trap 'echo "kept $ardour_work"' EXIT
else
  trap 'rm -rf "$ardour_work"' EXIT
fi
# Stopped from outside, the folder goes all the same.
trap 'exit 143' TERM
trap 'exit 130' INT
mkdir -p "$ardour_work/home" "$ardour_work/config" "$ardour_work/cache" "$ardour_work/vst" \
  "$ardour_work/vst3"
export HOME="$ardour_work/home" XDG_CONFIG_HOME="$ardour_work/config"
export XDG_CACHE_HOME="$ardour_work/cache" QORV_SESSION_DIR="$ardour_work"
export QORV_ARDOUR_LIB
QORV_ARDOUR_LIB="$(realpath "$(dirname "${BASH_SOURCE[0]}")")/Qorv.lua"
unset LXVST_PATH VST_PATH VST3_PATH

ardour_deadline=$((SECONDS + ${QORV_ARDOUR_SECONDS:-100}))

# Runs a step within what is left of the time; one that does not end on
# TERM is killed a few seconds later.
ardour_run() {
  local left=$((ardour_deadline - SECONDS)) status=0
  if [ "$left" -lt 1 ]; then
    echo "FAIL: no time left for $(basename "$1")" >&2
    return 124
  fi
  timeout -k 5 "$left" "$@" || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAIL: $(basename "$1") did not finish in time (${left} s left for it)" >&2
  fi
  return "$status"
}

# The scanners live in Ardour's library folder and need it to load. Each
# writes its cache record under XDG_CACHE_HOME, keyed by the module's path;
# the session then reads that record and never scans by itself. The
# plug-ins are copied so that nothing else in their build folder is seen,
# keeping their times: a record counts only if it is newer than the module.
ardour_scan() {
  local scanner=$1
  shift
  LD_LIBRARY_PATH="$(dirname "$scanner")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    ardour_run "$scanner" -v -f "$@"
}
ardour_scan_vst2() {
  cp -p "$2" "$ardour_work/vst/"
  export LXVST_PATH="$ardour_work/vst"
  ardour_scan "$1" "$ardour_work/vst/$(basename "$2")"
}
ardour_scan_vst3() {
  cp -rp "$2" "$ardour_work/vst3/"
  export VST3_PATH="$ardour_work/vst3"
  ardour_scan "$1" "$ardour_work/vst3/$(basename "$2")"
}

ardour_lua() {
  local lua=$1 script=$2
  shift 2
  (cd "$ardour_work" && ardour_run "$lua" "$script" "$@")
}
