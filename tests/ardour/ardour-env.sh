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
ardour_work=$(mktemp -d /tmp/qorv-ardour.XXXXXX)
if [ "${QORV_ARDOUR_KEEP:-}" = 1 ]; then
  trap 'echo "kept $ardour_work"' EXIT
else
  trap 'rm -rf "$ardour_work"' EXIT
fi
mkdir -p "$ardour_work/home" "$ardour_work/config" "$ardour_work/cache" "$ardour_work/vst" \
  "$ardour_work/vst3"
export HOME="$ardour_work/home" XDG_CONFIG_HOME="$ardour_work/config"
export XDG_CACHE_HOME="$ardour_work/cache" QORV_SESSION_DIR="$ardour_work"
export QORV_ARDOUR_LIB
QORV_ARDOUR_LIB="$(realpath "$(dirname "${BASH_SOURCE[0]}")")/Qorv.lua"
unset LXVST_PATH VST_PATH VST3_PATH

# A step that hangs is cut off; a test's own time limit is the backstop.
ardour_step_seconds=120

# The scanners live in Ardour's library folder and need it to load. Each
# writes its cache record under XDG_CACHE_HOME, keyed by the module's path;
# the session then reads that record and never scans by itself. The
# plug-ins are copied so that nothing else in their build folder is seen,
# keeping their times: a record counts only if it is newer than the module.
ardour_scan() {
  local scanner=$1
  shift
  LD_LIBRARY_PATH="$(dirname "$scanner")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    timeout "$ardour_step_seconds" "$scanner" -v -f "$@"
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
  (cd "$ardour_work" && timeout "$ardour_step_seconds" "$lua" "$script" "$@")
}
