#!/usr/bin/env bash
# qtractor, headless, runs Qorv on a 6-channel Master bus: JACK's dummy
# back-end and a private Xvfb (both ended by their process ids), an empty
# stand-in for the ALSA sequencer, a session whose Qorv state holds 7 dB.
# The recorded output must match qorv.so's for the same blocks; the session
# qtractor saves must restore 7 dB, in the tool and in a second qtractor run.
# Usage: session-test.sh QORV.clap SEQ_STAND_IN.so SESSION_TOOL
set -euo pipefail
clap=$(realpath "$1")
standin=$(realpath "$2")
tool=$(realpath "$3")
work=$(mktemp -d /tmp/qorv-qtractor.XXXXXX)
pids=()  # JACK clients and qtractor
jackd_pid=
xvfb_pid=
# Ends a process by its id: asked first, forced after a while.
end() {
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  local p
  for p in "${pids[@]}"; do end "$p"; done
  # The server last, and never forced unless it hangs: one that is killed
  # keeps its place in JACK's registry of servers.
  [ -n "$jackd_pid" ] && end "$jackd_pid"
  [ -n "$xvfb_pid" ] && end "$xvfb_pid"
  rm -f /dev/shm/jack_"$JACK_DEFAULT_SERVER"_* /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_*
  rm -rf "$work"
}
trap cleanup EXIT

# One server name per build tree: JACK reclaims a dead server's place in its
# registry only for a server of the same name, so a run that was cut short
# leaves nothing that blocks the next one.
export JACK_DEFAULT_SERVER="qorv-clap-$(printf %s "$clap" | cksum | cut -d ' ' -f 1)"
export JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 1024 -C 6 -P 6 \
  >"$work/jackd.log" 2>&1 &
jackd_pid=$!
if ! jack_wait -w -t 10 >/dev/null; then
  echo "the JACK server did not start" >&2
  cat "$work/jackd.log" >&2
  exit 1
fi

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

mkdir -p "$work/home/.config" "$work/home/run"
chmod 700 "$work/home/run"
state=$("$tool" state 7)
cat >"$work/session.qtr" <<QTR
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session version="0.9.31" name="qorv">
 <devices>
  <audio-engine>
   <audio-bus name="Master" mode="duplex">
    <monitor>1</monitor>
    <channels>6</channels>
    <auto-connect>0</auto-connect>
    <output-plugins>
     <plugin type="CLAP">
      <filename>$clap</filename>
      <index>0</index>
      <label>Qorv</label>
      <activated>1</activated>
      <configs><config key="state">$state</config></configs>
     </plugin>
    </output-plugins>
   </audio-bus>
  </audio-engine>
 </devices>
</session>
QTR

qtractor_pid=
start_qtractor() {
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/home/run" \
    CLAP_PATH="$(dirname "$clap")" LD_PRELOAD="$standin" \
    qtractor "$work/session.qtr" >"$work/qtractor.log" 2>&1 &
  qtractor_pid=$!
  pids+=("$qtractor_pid")
  for _ in $(seq 200); do
    jack_lsp 2>/dev/null | grep -q '^Qtractor:Master/out_6$' && return 0
    sleep 0.05
  done
  echo "qtractor's Master bus did not appear" >&2
  cat "$work/qtractor.log" >&2
  return 1
}

record_and_compare() {
  local outs=()
  for k in 1 2 3 4 5 6; do
    jack_connect metro:600_bpm "Qtractor:Master/in_$k"
    outs+=("Qtractor:Master/out_$k")
  done
  rm -f "$work/out.wav"
  timeout 30 jack_rec -f "$work/out.wav" -d 2 -b 32 metro:600_bpm "${outs[@]}" >/dev/null
  "$tool" compare "$work/out.wav" 7
}

# SIGTERM closes qtractor (deactivate, destroy, deinit), unless it asks
# about unsaved changes: then it is forced.
stop_qtractor() { end "$qtractor_pid"; }

start_qtractor
jack_metro -n metro -b 600 -f 1000 -A 0.25 -D 20 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q '^metro:600_bpm$' && break; sleep 0.05; done
record_and_compare

# qtractor saves its session on SIGUSR1; the plug-in's state.save fills the blob.
before=$(stat -c %Y.%s "$work/session.qtr")
kill -USR1 "$qtractor_pid"
for _ in $(seq 100); do
  [ "$(stat -c %Y.%s "$work/session.qtr")" != "$before" ] && break
  sleep 0.1
done
sleep 0.5
"$tool" restores "$work/session.qtr" | tee "$work/restores.txt"
grep -qx 'restores 7 dB' "$work/restores.txt"
stop_qtractor

start_qtractor
record_and_compare
kill -USR1 "$qtractor_pid"  # saved, it closes without asking
sleep 1
stop_qtractor
echo "qtractor ran Qorv at 7 dB, saved it and restored it"
