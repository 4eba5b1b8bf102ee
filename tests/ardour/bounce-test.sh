#!/usr/bin/env bash
# A 5.1 float file bounced through Qorv by a headless Ardour, once per
# plug-in format, each on a 6-channel track of one session: every bounce
# must equal qorv-render's output for the same 8192-sample blocks (Ardour's
# bounce block) bit for bit, and so each other; the saved session, loaded
# again in a new process, must restore Gain, and its programs loaded as
# presets must set the plug-in's Gain (and the one last loaded must be
# restored); recorded in real time at 64 frames a cycle, the output must
# equal qorv-render's 64-sample blocks. With QORV_LOOKAHEAD naming
# qorv-lookahead.so, the same file bounced through Qorv Lookahead (LXVST,
# Ardour's latency compensation as it comes) must equal qorv-render
# --lookahead's output, aligned, bit for bit.
# Usage: bounce-test.sh ARDOUR_LUA VST_SCANNER VST3_SCANNER WAV_TOOL QORV_RENDER QORV.so
#          [Qorv.vst3]
set -euo pipefail
here=$(realpath "$(dirname "$0")")
lua=$1 vst_scanner=$2 vst3_scanner=$3 wav=$4 render=$5 vst2=$6 vst3=${7:-}
for tool in "$lua" "$vst_scanner" "$vst3_scanner"; do
  if [ ! -x "$tool" ]; then
    echo "skipped: Ardour 7 is not installed (no ardour7-lua or plug-in scanners)"
    exit 77
  fi
done
# shellcheck source=tests/ardour/ardour-env.sh
source "$here/ardour-env.sh"
script="$here/ArdourBouncesQorv.lua"
seconds=3
frames=$((seconds * 48000))
db=12
lead=48000  # where the region starts for the real-time recording: 750 cycles of 64

formats=(LXVST)
ardour_scan_vst2 "$vst_scanner" "$vst2" >"$ardour_work/scan-vst2.log" 2>&1
lookahead=${QORV_LOOKAHEAD:-}
if [ -n "$lookahead" ]; then
  ardour_scan_vst2 "$vst_scanner" "$lookahead" >"$ardour_work/scan-lookahead.log" 2>&1
fi
if [ -n "$vst3" ]; then
  formats+=(VST3)
  ardour_scan_vst3 "$vst3_scanner" "$vst3" >"$ardour_work/scan-vst3.log" 2>&1
fi

"$wav" signal "$ardour_work/input.wav" "$seconds"
for gain in "$db" 0; do
  "$render" --gain-db "$gain" --block 8192 --format float --tp-warn 6 "$ardour_work/input.wav" \
    "$ardour_work/expected-$gain.wav" >/dev/null
done
"$render" --gain-db "$db" --block 64 --format float --tp-warn 6 "$ardour_work/input.wav" \
  "$ardour_work/expected-64.wav" >/dev/null

if [ -n "$lookahead" ]; then
  "$render" --lookahead --plugin "$lookahead" --gain-db "$db" --block 8192 --format float \
    --tp-warn 6 "$ardour_work/input.wav" "$ardour_work/expected-lookahead.wav" \
    >"$ardour_work/expected-lookahead.txt"
fi

# The words after "<format> <what>" in a step's facts.
field() { sed -n "s/^$1 $2 //p" "$3"; }

# A step; what it reports lands in STEP.txt. The formats are given after
# the step's name, or else they are those above.
steps() {
  local step=$1
  shift
  [ $# -gt 0 ] || set -- "${formats[@]}"
  QORV_FACTS="$ardour_work/$step.txt" ardour_lua "$lua" "$script" "$step" "$frames" "$db" \
    "$lead" "$@"
}

steps create
for format in "${formats[@]}"; do
  # shellcheck disable=SC2046 # one path per channel
  "$wav" spread "$ardour_work/input.wav" $(field "$format" sources "$ardour_work/create.txt")
done
# Peaks drawn from the silence would be shown, and must not be trusted.
rm -f "$ardour_work"/session/peaks/*

status=0
# Each format's bounce NAME, as a step's facts OUT list its sources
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

steps bounce
check "$ardour_work/bounce.txt" bounce "$db"
if [ ${#formats[@]} -gt 1 ]; then
  echo -n "VST3 bounce against LXVST: "
  "$wav" same "$ardour_work/VST3-bounce.wav" "$ardour_work/LXVST-bounce.wav" || status=1
fi

# The saved VST 3 processor: Gain as ParamID 2 (the VST 2.4 index) with
# its plain value, and the state chunk in the .vstpreset layout with the
# class id.
if [ -n "$vst3" ]; then
  saved="$ardour_work/session/session.ardour"
  vst3_state=$(sed -n '/<vst3 /,/<\/vst3>/p' "$saved")
  if ! grep -qF "<Port id=\"2\" value=\"$db\"/>" <<<"$vst3_state"; then
    echo "FAIL: the session holds no Gain of $db for the VST 3 plug-in:"
    echo "$vst3_state"
    status=1
  fi
  # 'VST3', version 1, the class id as text; in hex, as the bytes hold zeros.
  header=$(sed -n 's/.*<chunk>\(.*\)<\/chunk>.*/\1/p' <<<"$vst3_state" | base64 -d |
    head -c 40 | od -An -tx1 | tr -d ' \n')
  expect_header="5653543301000000$(printf %s 565354516F7276716F72760000000000 | od -An -tx1 |
    tr -d ' \n')"
  if [ "$header" != "$expect_header" ]; then
    echo "FAIL: the session's VST 3 chunk starts $header, not $expect_header"
    status=1
  fi
fi

steps reload
for format in "${formats[@]}"; do
  grep -qx "$format restores Gain $db dB" "$ardour_work/reload.txt" ||
    { echo "FAIL: $format does not restore Gain $db dB"; status=1; }
done
check "$ardour_work/reload.txt" again "$db"
check "$ardour_work/reload.txt" program5 0
check "$ardour_work/reload.txt" program0 "$db"

# In real time on the engine's thread, 64 frames a cycle: the recording
# from the region's start on against qorv-render's 64-frame blocks. On a
# loaded machine the engine can miss its cycle (an xrun), which breaks the
# take or splits it in two; such a run says nothing of the plug-ins, so it
# is made again, at most three times in all. The step saves nothing.
record() {
  local ok=0 format
  steps record || return 1
  for format in "${formats[@]}"; do
    grep -qx "$format restores Gain 0 dB" "$ardour_work/record.txt" ||
      { echo "FAIL: $format does not restore program 5's Gain of 0 dB"; ok=1; }
  done
  check "$ardour_work/record.txt" restored 0
  [ "$status" = "$before" ] || ok=1
  for format in "${formats[@]}"; do
    # shellcheck disable=SC2046
    "$wav" join "$ardour_work/$format-record.wav" $(field "$format" record "$ardour_work/record.txt")
    echo -n "$format recording from frame $lead against qorv-render in blocks of 64: "
    "$wav" same "$ardour_work/$format-record.wav" "$ardour_work/expected-64.wav" "$lead" || ok=1
  done
  return $ok
}
before=$status
for attempt in 1 2 3; do
  status=$before
  if record; then break; fi
  status=1
  [ "$attempt" -lt 3 ] && echo "The real-time run failed (attempt $attempt of 3); once more"
done

# Qorv Lookahead last, on a track of its own added to the saved session, so
# that its latency plays no part in the recording above.
if [ -n "$lookahead" ]; then
  steps lookahead-create LOOKAHEAD
  # shellcheck disable=SC2046 # one path per channel
  "$wav" spread "$ardour_work/input.wav" \
    $(field LOOKAHEAD sources "$ardour_work/lookahead-create.txt")
  rm -f "$ardour_work"/session/peaks/*
  steps lookahead-bounce LOOKAHEAD
  echo "Ardour's latency for Qorv Lookahead: $(field LOOKAHEAD latency \
    "$ardour_work/lookahead-bounce.txt"); qorv-render's:" \
    "$(sed -n 's/.*latency removed: //p' "$ardour_work/expected-lookahead.txt")"
  # shellcheck disable=SC2046
  "$wav" join "$ardour_work/LOOKAHEAD-bounce.wav" \
    $(field LOOKAHEAD bounce "$ardour_work/lookahead-bounce.txt")
  echo "LOOKAHEAD bounce $("$wav" peaks "$ardour_work/LOOKAHEAD-bounce.wav")"
  echo -n "Qorv Lookahead's bounce against qorv-render --lookahead: "
  "$wav" same "$ardour_work/LOOKAHEAD-bounce.wav" "$ardour_work/expected-lookahead.wav" || status=1
  formats+=(LOOKAHEAD)
fi

[ $status -eq 0 ] && echo "Ardour bounced and recorded the same through ${formats[*]}"
exit $status
