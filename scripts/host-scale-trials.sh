#!/usr/bin/env bash
# Qorv's editor in a real host at a scale: qtractor, headless (a private
# Xvfb and JACK's dummy back-end, both ended by their process ids), loads
# the build's plug-in on the Master bus in each format, opens its editor
# from the mixer (F9, then a double click on the plug-in's entry) and
# measures the editor's window with xwininfo, for each way of asking for a
# scale: none, GDK_SCALE=2 and Xft.dpi: 192 (xrdb). One line per trial:
#   qtractor FORMAT SCALE-ASKED editor WxH (toplevel WxH)
# Not part of the CI run: it drives a GUI by pointer positions.
# Usage: scripts/host-scale-trials.sh [BUILD_DIR]  (default build/ci)
# Needs: qtractor, jackd, Xvfb, xdotool, xwininfo, xrdb.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/ci}")
work=$(mktemp -d /tmp/qorv-hostscale.XXXXXX)
pids=()
end() {
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  local p
  for p in "${pids[@]}"; do end "$p"; done
  [ -n "${jackd_pid:-}" ] && end "$jackd_pid"
  [ -n "${xvfb_pid:-}" ] && end "$xvfb_pid"
  rm -f /dev/shm/jack_"$JACK_DEFAULT_SERVER"_* /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_*
  if [ "${QORV_TRIAL_KEEP:-}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER="qorv-hostscale-$$" JACK_NO_AUDIO_RESERVATION=1
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 1024 -C 6 -P 6 \
  >"$work/jackd.log" 2>&1 &
jackd_pid=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

plugin_element() {
  case $1 in
    CLAP) echo "<plugin type=\"CLAP\"><filename>$build/bin/qorv.clap</filename><index>0</index>" ;;
    VST3) echo "<plugin type=\"VST3\"><filename>$build/lib/vst3/Qorv.vst3/Contents/x86_64-linux/Qorv.so</filename><index>0</index>" ;;
    LV2) echo "<plugin type=\"LV2\"><filename>urn:tellvane:qorv</filename><index>0</index>" ;;
    VST) echo "<plugin type=\"VST\"><filename>$build/bin/qorv.so</filename><index>0</index>" ;;
  esac
}

# The window ids under the root, with their names and sizes.
tree() { xwininfo -root -tree | grep -v 'has no name'; }

trial() {
  local format=$1 asked=$2 run="$work/$1-$2"
  mkdir -p "$run/home/.config" "$run/home/run"
  chmod 700 "$run/home/run"
  cat >"$run/session.qtr" <<QTR
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session version="0.9.31" name="qorv">
 <properties><sample-rate>48000</sample-rate></properties>
 <devices><audio-engine>
  <audio-bus name="Master" mode="duplex"><monitor>1</monitor><channels>6</channels>
   <auto-connect>0</auto-connect>
   <output-plugins>$(plugin_element "$format")<label>Qorv</label><activated>1</activated></plugin></output-plugins>
  </audio-bus>
 </audio-engine></devices>
</session>
QTR
  local env=()
  xrdb -remove 2>/dev/null || true
  case $asked in
    gdk2) env=(GDK_SCALE=2) ;;
    xft192) echo "Xft.dpi: 192" | xrdb -merge ;;
  esac
  env "${env[@]}" HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" \
    XDG_RUNTIME_DIR="$run/home/run" CLAP_PATH="$build/bin" \
    LV2_PATH="$build/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2" \
    VST3_PATH="$build/lib/vst3" VST_PATH="$build/bin" \
    LD_PRELOAD="$build/bin/qorv_seq_stand_in.so" \
    qtractor "$run/session.qtr" >"$run/qtractor.log" 2>&1 &
  local q=$!
  pids+=("$q")
  local main=
  for _ in $(seq 100); do
    main=$(tree | grep 'session.qtr' | awk '{print $1}')
    [ -n "$main" ] && break
    sleep 0.1
  done
  sleep 3
  # The mixer: F9 in the main window; with no window manager the focus is
  # given by hand.
  xdotool mousemove 500 300 click 1
  xdotool windowfocus "$main" 2>/dev/null
  xdotool key F9
  local mixer=
  for _ in $(seq 50); do
    mixer=$(tree | grep '"Mixer' | awk '{print $1}')
    [ -n "$mixer" ] && break
    sleep 0.1
  done
  sleep 1
  if [ -z "$mixer" ]; then
    echo "qtractor $format $asked no mixer window: $(tree | grep -oE '"[^"]*Qtractor"' | tr '\n' ' ')"
    end "$q"
    pids=()
    return
  fi
  tree >"$run/before.txt"
  # The Master Out strip's first plug-in entry, at (510, 46) in the mixer.
  local x y
  x=$(xwininfo -id "$mixer" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$mixer" | awk '/Absolute upper-left Y/ {print $4}')
  xdotool mousemove $((x + 510)) $((y + 46)) click --repeat 2 --delay 80 1
  sleep 3
  tree >"$run/after.txt"
  # The new top-level window: the host's editor window; its child the
  # plug-in's.
  local top
  top=$(diff "$run/before.txt" "$run/after.txt" | grep '^>' | grep -E '^> +0x' | head -1 |
    awk '{print $2}')
  local line="qtractor $format $asked"
  if [ -z "$top" ]; then
    echo "$line no editor window (log: $(tail -n 2 "$run/qtractor.log" | tr '\n' ' '))"
  else
    local tsize esize
    tsize=$(xwininfo -id "$top" | awk '/Width/ {w=$2} /Height/ {h=$2} END {print w "x" h}')
    esize=$(xwininfo -id "$top" -tree | awk '/children:/ {getline; print $0}' |
      grep -oE '[0-9]+x[0-9]+\+' | head -1 | tr -d '+')
    # The deepest window of 135x215 at a scale: the plug-in's own.
    esize=$(xwininfo -id "$top" -tree | grep -oE ' [0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' |
      awk '{split($1, a, /[x+]/); print a[1] "x" a[2]}' | grep -E '^(135x215|203x323|270x430|405x645)$' | head -1)
    echo "$line editor ${esize:-?} (toplevel $tsize: $(xwininfo -id "$top" | grep 'xwininfo:' | cut -d '"' -f 2))"
  fi
  end "$q"
  pids=()
  sleep 0.5
}

for format in ${QORV_TRIAL_FORMATS:-CLAP VST3 LV2 VST}; do
  for asked in ${QORV_TRIAL_SCALES:-none gdk2 xft192}; do
    trial "$format" "$asked"
  done
done
