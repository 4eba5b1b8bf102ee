#!/usr/bin/env bash
# jalv-shows-ui.sh LV2_DIR: Debian's jalv.gtk3, on a JACK server of its own
# with the dummy back-end, loads Qorv with its UI at Gain 12 dB: the editor's
# 135 x 215 window appears inside jalv's "Qorv" window. Needs DISPLAY.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  echo "DISPLAY is not set: jalv needs an X server"
  exit 77
fi
dir=$(mktemp -d)
export HOME="$dir" JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER="qorv-test-$$"
jack_pid="" jalv_pid=""
finish() {
  [ -n "$jalv_pid" ] && kill "$jalv_pid" 2>/dev/null && wait "$jalv_pid" 2>/dev/null
  [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null
  rm -rf "$dir"
}
trap finish EXIT

jackd --no-realtime -d dummy -r 48000 -p 256 >"$dir/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 100); do
  jack_lsp >/dev/null 2>&1 && break
  sleep 0.1
done
LV2_PATH="$1" jalv.gtk3 -c gain=12 urn:tellvane:qorv >"$dir/jalv.log" 2>&1 &
jalv_pid=$!
shown=""
for _ in $(seq 200); do
  tree=$(xwininfo -root -tree 2>/dev/null || true)
  if grep -q '"Qorv": ("jalv.gtk3"' <<<"$tree" && grep -q ' 135x215+0+0 ' <<<"$tree"; then
    shown=yes
    break
  fi
  kill -0 "$jalv_pid" 2>/dev/null || break
  sleep 0.1
done
# jalv prints its settings as it quits.
kill "$jalv_pid" 2>/dev/null || true
wait "$jalv_pid" 2>/dev/null || true
jalv_pid=""
cat "$dir/jalv.log"
if [ -z "$shown" ]; then
  echo "no Qorv editor window in jalv" >&2
  exit 1
fi
echo "editor shown in jalv"
