#!/usr/bin/env bash
# A 5.1 float file bounced through Qorv by a headless Ardour, once per
# plug-in format, each on a 6-channel track of one session: every bounce
# must equal qorv-render's output for the same 8192-sample blocks (Ardour's
# bounce block) bit for bit, and so each other; the saved session, loaded
# again in a new process, must restore Gain, and its programs loaded as
# presets must set the plug-in's Gain.
# Usage: bounce-test.sh ARDOUR_LUA VST_SCANNER VST3_SCANNER WAV_TOOL QORV_RENDER QORV.so [Qorv.vst3]
set -euo pipefail
here=$(realpath "$(dirname "$0")")
lua=$1 vst_scanner=$2 vst3_scanner=$3 wav=$4 render=$5 vst2=$6 vst3=${7:-}
for tool in "$lua" "$vst_scanner" "$vst3_scanner"; do
  if [ ! -x "$tool" ]; then
    echo "skipped: Ardour 7 is not installed (no ardour7-lua or plug-in scanners)"
    exit 77
  fi
done
source "$here/ardour-env.sh"
script="$here/ArdourBouncesQorv.lua"
seconds=3
frames=$((seconds * 48000))
db=12

formats=(LXVST)
ardour_scan_vst2 "$vst_scanner" "$vst2" >"$ardour_work/scan-vst2.log" 2>&1
if [ -n "$vst3" ]; then
  formats+=(VST3)
  ardour_scan_vst3 "$vst3_scanner" "$vst3" >"$ardour_work/scan-vst3.log" 2>&1
fi

"$wav" signal "$ardour_work/input.wav" "$seconds"
for gain in "$db" 0; do
  "$render" --gain-db "$gain" --block 8192 --format float --tp-warn 6 "$ardour_work/input.wav" \
    "$ardour_work/expected-$gain.wav" >/dev/null
done

# The words after "<format> <what>" on a step's output.
field() { sed -n "s/^$1 $2 //p" "$3"; }

ardour_lua "$lua" "$script" create "$frames" "$db" "${formats[@]}" | tee "$ardour_work/create.txt"
for format in "${formats[@]}"; do
  # shellcheck disable=SC2046 # one path per channel
  "$wav" spread "$ardour_work/input.wav" $(field "$format" sources "$ardour_work/create.txt")
done
# Peaks drawn from the silence would be shown, and must not be trusted.
rm -f "$ardour_work"/session/peaks/*

status=0
# Each format's bounce NAME, as a step's output OUT lists its sources
# ("<format> NAME <sources>"), against qorv-render's at GAIN.
check() {
  local out=$1 name=$2 gain=$3 format
  for format in "${formats[@]}"; do
    # shellcheck disable=SC2046
    "$wav" join "$ardour_work/$format-$name.wav" $(field "$format" "$name" "$out")
    echo "$format $name $("$wav" peaks "$ardour_work/$format-$name.wav")"
    if [ "$gain" != 0 ] && "$wav" same "$ardour_work/$format-$name.wav" "$ardour_work/input.wav" \
      >/dev/null; then
      echo "FAIL: the $format $name is the input itself: the plug-in did not act"
      status=1
    fi
    echo -n "$format $name against qorv-render at $gain dB: "
    "$wav" same "$ardour_work/$format-$name.wav" "$ardour_work/expected-$gain.wav" || status=1
  done
}

ardour_lua "$lua" "$script" bounce "$frames" "$db" "${formats[@]}" | tee "$ardour_work/bounce.txt"
check "$ardour_work/bounce.txt" bounce "$db"
if [ ${#formats[@]} -gt 1 ]; then
  echo -n "VST3 bounce against LXVST: "
  "$wav" same "$ardour_work/VST3-bounce.wav" "$ardour_work/LXVST-bounce.wav" || status=1
fi

ardour_lua "$lua" "$script" reload "$frames" "$db" "${formats[@]}" | tee "$ardour_work/reload.txt"
for format in "${formats[@]}"; do
  grep -qx "$format restores Gain $db dB" "$ardour_work/reload.txt" ||
    { echo "FAIL: $format does not restore Gain $db dB"; status=1; }
done
check "$ardour_work/reload.txt" again "$db"
check "$ardour_work/reload.txt" program5 0
check "$ardour_work/reload.txt" program0 "$db"
[ $status -eq 0 ] && echo "Ardour bounced the same through ${formats[*]}, and after reloading"
exit $status
