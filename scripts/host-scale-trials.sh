#!/usr/bin/env bash
# Qorv's editors in real hosts at a scale, headless: Ardour 7 and qtractor
# under a private Xvfb (qtractor with JACK's dummy back-end, Ardour with its
# own Dummy back-end), everything started here ended by its process id. Each
# host loads the build's plug-in in each format, opens its editor from the
# mixer (a double click on the plug-in's entry, found on a screenshot) and
# the editor's window is measured with xwininfo, for each way of asking for
# a scale: none, GDK_SCALE=2, Xft.dpi: 192 (xrdb) and, in Ardour, its own
# user-interface scale at 200%. The plug-ins run with QORV_DEBUG_SCALE=1 and
# the scales they were given are read back from the host's log. One line per
# trial:
#   HOST FORMAT "PLUG-IN" ASKED: reached [what the plug-in was given] window
#   WxH (ours), host window WxH "title"
# Not part of the CI run: it drives a GUI by what it finds on screen, and
# every wait in it has a limit.
# Usage: scripts/host-scale-trials.sh [BUILD_DIR]  (default build/ci)
#   QORV_TRIAL_HOSTS="ardour qtractor"  QORV_TRIAL_FORMATS="CLAP VST3 LV2 VST"
#   QORV_TRIAL_PLUGINS="Qorv|Qorv Lookahead"  QORV_TRIAL_SCALES="none gdk2 xft192 ui200"
#   QORV_TRIAL_KEEP=1 keeps the work directory (logs, screenshots).
# Needs: ardour (7), qtractor, jackd, Xvfb, xdotool, xwininfo, xwd, xrdb, python3.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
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
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# The VST 2.4 binaries alone in a folder: hosts scan every file in theirs.
mkdir -p "$work/lxvst"
ln -s "$build/bin/qorv.so" "$build/bin/qorv-lookahead.so" "$work/lxvst/"

# Screenshots (xwd's format, 32-bit pixels) searched for what a host shows.
cat >"$work/screen.py" <<'PY'
import struct, sys
def load(path):
    d = open(path, 'rb').read()
    h = struct.unpack('>25I', d[:100])
    size, w, hgt, order, bpl, ncolours = h[0], h[4], h[5], h[7], h[12], h[19]
    px = d[size + ncolours * 12:]
    def rgb(x, y):
        b = px[y * bpl + 4 * x:y * bpl + 4 * x + 4]
        return (b[2], b[1], b[0]) if order == 0 else (b[1], b[2], b[3])
    return w, hgt, rgb
def band(path, test, least, down):
    # The middle of the first horizontal run of at least `least` pixels that
    # pass `test`, top to bottom, and `down` rows below: "x y".
    w, h, rgb = load(path)
    for y in range(h):
        run = 0
        for x in range(w + 1):
            if x < w and test(*rgb(x, y)):
                run += 1
                continue
            if run >= least:
                print(x - run + run // 2, y + down)
                return 0
            run = 0
    return 1
def red(r, g, b): return 75 <= r <= 150 and g < 75 and b < 75 and r > g + 30
def led(r, g, b): return g > 200 and r < 120 and b < 120
what, path = sys.argv[1], sys.argv[2]
if what == 'red-band': sys.exit(band(path, red, 60, 4))
if what == 'green-led': sys.exit(band(path, led, 5, 2))
sys.exit(2)
PY

# The window ids under the root, with their names and sizes.
tree() { xwininfo -root -tree | grep -v 'has no name'; }
size_of() { xwininfo -id "$1" | awk '/Width/ {w=$2} /Height/ {h=$2} END {print w "x" h}'; }

# What the plug-in was given and the window it drew, from its own trace,
# and the host's window: the plug-in's is the deepest one made by another
# client (X gives each client its own range of ids; a host may put a window
# of another connection of its own in between).
report_editor() {
  local line=$1 top=$2 log=$3
  local reached
  reached=$(grep -oE 'qorv-scale: .*' "$log" | sed 's/qorv-scale: //' | awk '!seen[$0]++' |
    paste -sd ';' | sed 's/;/; /g')
  if [ -z "$top" ]; then
    echo "$line: no editor window [${reached:-no trace}]"
    return
  fi
  local ours='' id base
  base=$(( top >> 21 ))
  for id in $(xwininfo -id "$top" -tree | grep -oE '^ +0x[0-9a-f]+'); do
    [ $(( id >> 21 )) -ne "$base" ] && ours=$id
  done
  echo "$line: [${reached:-no trace}] window ${ours:+$(size_of "$ours")} (ours)," \
    "host window $(size_of "$top") \"$(xwininfo -id "$top" | grep 'xwininfo:' | cut -d '"' -f 2)\""
}
# ---- Ardour 7 -------------------------------------------------------------
# A private home: the first-run wizard marked as done, the Dummy back-end
# remembered and started without the Audio/MIDI Setup dialog, plug-ins found
# only where the build put them, and Ardour's own user-interface scale.
ardour_home() {
  local home=$1 font_scale=$2
  mkdir -p "$home/.config/ardour7" "$home/run"
  chmod 700 "$home/run"
  touch "$home/.config/ardour7/.a7"
  cat >"$home/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
 <Config>
  <Option name="hide-dummy-backend" value="0"/>
  <Option name="try-autostart-engine" value="1"/>
  <Option name="discover-plugins-on-start" value="0"/>
  <Option name="conceal-vst2-if-vst3-exists" value="0"/>
  <Option name="plugin-path-vst" value=""/>
  <Option name="plugin-path-lxvst" value="$work/lxvst"/>
  <Option name="plugin-path-vst3" value="$build/lib/vst3"/>
 </Config>
 <Extra><AudioMIDISetup><EngineStates>
  <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device=""
   output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0"
   output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0"
   midi-option="1 in, 1 out, Silence" lru="1"><MIDIDevices/></State>
 </EngineStates></AudioMIDISetup></Extra>
</Ardour>
XML
  cat >"$home/.config/ardour7/ui_config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour><UI><Option name="font-scale" value="$font_scale"/></UI></Ardour>
XML
}

# The session: a six-channel bus with the plug-in first in its processors,
# made by Ardour's own Lua session tool with the Dummy back-end.
ardour_session() {
  local run=$1 plugin=$2 type=$3
  cat >"$run/make.lua" <<'LUA'
local dir, plugin, kind = os.getenv("QORV_TRIAL_DIR"), os.getenv("QORV_TRIAL_PLUGIN"),
  os.getenv("QORV_TRIAL_TYPE")
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = create_session(dir .. "/session", "qorv", 48000)
assert(s, "no session")
local r = s:new_audio_route(6, 6, nil, 1, "Qorv bus", ARDOUR.PresentationInfo.Flag.AudioBus,
  ARDOUR.PresentationInfo.max_order):front()
local p = ARDOUR.LuaAPI.new_plugin(s, plugin, ARDOUR.PluginType[kind], "")
assert(not p:isnil(), "no plug-in " .. plugin .. " " .. kind)
assert(r:add_processor_by_index(p, 0, nil, true) == 0, "not added")
s:save_state("", false, false, false, false, false)
close_session()
print("session made")
LUA
  QORV_TRIAL_DIR=$run QORV_TRIAL_PLUGIN=$plugin QORV_TRIAL_TYPE=$type \
    timeout 60 ardour7-lua "$run/make.lua" >"$run/make.log" 2>&1
  grep -q 'session made' "$run/make.log"
}

ardour_trial() {
  local format=$1 plugin=$2 asked=$3
  local run="$work/ardour-$format-${plugin// /}-$asked" type font_scale=102400 env=()
  case $format in LV2) type=LV2 ;; VST) type=LXVST ;; VST3) type=VST3 ;; esac
  mkdir -p "$run"
  xrdb -remove 2>/dev/null || true
  case $asked in
    gdk2) env=(GDK_SCALE=2) ;;
    xft192) echo "Xft.dpi: 192" | xrdb -merge ;;
    ui200) font_scale=204800 ;;
  esac
  local line="ardour $format \"$plugin\" $asked"
  ardour_home "$run/home" "$font_scale"
  local -x HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_RUNTIME_DIR="$run/home/run"
  local -x LV2_PATH="$build/lib/lv2:/usr/lib/lv2" LXVST_PATH="$work/lxvst"
  local -x VST3_PATH="$build/lib/vst3"
  # Ardour's scanners write the cache that the session tool and Ardour read.
  LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -q -f \
    "$build/lib/vst3/Qorv.vst3" >"$run/scan.log" 2>&1
  LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst-scanner -q -f \
    "$work"/lxvst/*.so >>"$run/scan.log" 2>&1
  if ! ardour_session "$run" "$plugin" "$type"; then
    echo "$line no session ($(grep -v 'MIDI buffer' "$run/make.log" | tail -n 1))"
    return
  fi
  env "${env[@]}" QORV_DEBUG_SCALE=1 timeout 120 ardour --no-splash \
    "$run/session/qorv.ardour" >"$run/ardour.log" 2>&1 &
  local a=$!
  pids+=("$a")
  local main=
  for _ in $(seq 300); do
    main=$(tree | grep '"qorv - Ardour"' | awk '{print $1}')
    [ -n "$main" ] && break
    # A message box (no name, no window manager to place it): its OK button.
    local box
    box=$(xwininfo -root -children | grep -E '^ +0x[0-9a-f]+ \(has no name\): \("ardour' |
      awk '{print $1}' | head -1)
    if [ -n "$box" ] && xwininfo -id "$box" | grep -q IsViewable; then
      read -r bx by bw bh < <(xwininfo -id "$box" | awk '/Absolute upper-left X/ {x=$4}
        /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2} END {print x, y, w, h}')
      [ "$bw" -gt 100 ] && xdotool mousemove $((bx + bw - 55)) $((by + bh - 26)) click 1
    fi
    sleep 0.2
  done
  if [ -z "$main" ]; then
    echo "$line no main window ($(tail -n 1 "$run/ardour.log"))"
    end "$a"; pids=(); return
  fi
  sleep 3
  xdotool mousemove 600 400 click 1
  xdotool windowfocus "$main" 2>/dev/null
  xdotool key alt+m
  sleep 3
  # The plug-in's entry in the bus's processor box: the first wide red
  # (pre-fader plug-in) band on screen.
  local at=
  for _ in $(seq 10); do
    xwd -root -silent >"$run/mixer.xwd"
    at=$(python3 "$work/screen.py" red-band "$run/mixer.xwd") && break
    sleep 0.5
  done
  if [ -z "$at" ]; then
    echo "$line no plug-in entry in the mixer"
    end "$a"; pids=(); return
  fi
  tree >"$run/before.txt"
  xdotool mousemove ${at% *} ${at#* } click --repeat 2 --delay 80 1
  local top=
  for _ in $(seq 50); do
    top=$(tree | grep -F "Qorv bus: $plugin (" | awk '{print $1}' | head -1)
    [ -n "$top" ] && break
    sleep 0.2
  done
  sleep 2
  report_editor "$line" "$top" "$run/ardour.log"
  end "$a"; pids=()
  sleep 0.5
}
# ---- qtractor ---------------------------------------------------------------
qtractor_plugin() {
  local index=0
  [ "$2" = "Qorv Lookahead" ] && index=1
  case $1 in
    CLAP) echo "<plugin type=\"CLAP\"><filename>$build/bin/qorv.clap</filename><index>$index</index>" ;;
    VST3) echo "<plugin type=\"VST3\"><filename>$build/lib/vst3/Qorv.vst3/Contents/x86_64-linux/Qorv.so</filename><index>$index</index>" ;;
    LV2) echo "<plugin type=\"LV2\"><filename>urn:tellvane:qorv$([ "$index" = 1 ] && echo :lookahead)</filename><index>0</index>" ;;
    VST) echo "<plugin type=\"VST\"><filename>$work/lxvst/$([ "$index" = 1 ] && echo qorv-lookahead || echo qorv).so</filename><index>0</index>" ;;
  esac
}

start_jackd() {
  [ -n "${jackd_pid:-}" ] && return
  jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 1024 -C 6 -P 6 \
    >"$work/jackd.log" 2>&1 &
  jackd_pid=$!
  for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
}

qtractor_trial() {
  local format=$1 plugin=$2 asked=$3
  local run="$work/qtractor-$format-${plugin// /}-$asked" env=()
  local line="qtractor $format \"$plugin\" $asked"
  # A qtractor built without VST 3 says so, in a dialog, and drops the plug-in.
  if [ "$format" = VST3 ] && grep -q 'VST3 Plug-in support disabled' "$(command -v qtractor)"; then
    echo "$line: this qtractor is built without VST 3 (\"VST3 Plug-in support disabled\")"
    return
  fi
  start_jackd
  mkdir -p "$run/home/.config/rncbc.org" "$run/home/run"
  chmod 700 "$run/home/run"
  # The plug-in's trace stays on stderr, not in qtractor's Messages window.
  printf '[Options]\nDisplay\\StdoutCapture=false\n' >"$run/home/.config/rncbc.org/Qtractor.conf"
  cat >"$run/session.qtr" <<QTR
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session version="0.9.31" name="qorv">
 <properties><sample-rate>48000</sample-rate></properties>
 <devices><audio-engine>
  <audio-bus name="Master" mode="duplex"><monitor>1</monitor><channels>6</channels>
   <auto-connect>0</auto-connect>
   <output-plugins>$(qtractor_plugin "$format" "$plugin")<label>$plugin</label><activated>1</activated></plugin></output-plugins>
  </audio-bus>
 </audio-engine></devices>
</session>
QTR
  xrdb -remove 2>/dev/null || true
  case $asked in
    gdk2) env=(GDK_SCALE=2) ;;
    xft192) echo "Xft.dpi: 192" | xrdb -merge ;;
  esac
  env "${env[@]}" QORV_DEBUG_SCALE=1 HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" \
    XDG_RUNTIME_DIR="$run/home/run" CLAP_PATH="$build/bin" \
    LV2_PATH="$build/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2" \
    VST3_PATH="$build/lib/vst3" VST_PATH="$work/lxvst" LXVST_PATH="$work/lxvst" \
    LD_PRELOAD="$build/bin/qorv_seq_stand_in.so" \
    timeout 90 qtractor "$run/session.qtr" >"$run/qtractor.log" 2>&1 &
  local q=$!
  pids+=("$q")
  local main=
  for _ in $(seq 150); do
    main=$(tree | grep -E '"[^"]* — Qtractor"' | grep -v '"Warning' | awk '{print $1}' | head -1)
    [ -n "$main" ] && break
    sleep 0.1
  done
  if [ -z "$main" ]; then
    echo "$line: no main window ($(tail -n 1 "$run/qtractor.log"))"
    end "$q"; pids=(); return
  fi
  sleep 3
  # The mixer: F9 in the main window; with no window manager the focus is
  # given by hand.
  local mixer=
  for _ in $(seq 5); do
    xdotool mousemove 500 300 click 1
    xdotool windowfocus "$main" 2>/dev/null
    xdotool key F9
    for _ in $(seq 20); do
      mixer=$(tree | grep '"Mixer' | awk '{print $1}' | head -1)
      [ -n "$mixer" ] && break 2
      sleep 0.1
    done
  done
  sleep 1
  if [ -z "$mixer" ]; then
    xwd -root -silent >"$run/nomixer.xwd"
    echo "$line: no mixer window: $(tree | grep -oE '^ +0x[0-9a-f]+ "[^"]*"' | cut -d '"' -f 2 | paste -sd ',')"
    end "$q"; pids=(); return
  fi
  # The Master strip's plug-in entry: its name, right of its green
  # (activated) light, the first such light from the top; the monitor
  # buttons' lights are below the plug-in lists.
  local at=
  for _ in $(seq 10); do
    xwd -id "$mixer" -silent >"$run/mixer.xwd"
    at=$(python3 "$work/screen.py" green-led "$run/mixer.xwd") && break
    sleep 0.5
  done
  if [ -z "$at" ]; then
    echo "$line: no plug-in entry in the mixer"
    end "$q"; pids=(); return
  fi
  local x y
  x=$(xwininfo -id "$mixer" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$mixer" | awk '/Absolute upper-left Y/ {print $4}')
  tree >"$run/before.txt"
  xdotool mousemove $((x + ${at% *} + 24)) $((y + ${at#* })) click --repeat 2 --delay 80 1
  local top=
  for _ in $(seq 30); do
    tree >"$run/after.txt"
    top=$(diff "$run/before.txt" "$run/after.txt" | grep -E '^> +0x' | awk '{print $2}' | head -1)
    [ -n "$top" ] && break
    sleep 0.2
  done
  sleep 2
  report_editor "$line" "$top" "$run/qtractor.log"
  end "$q"; pids=()
  sleep 0.5
}

IFS='|' read -ra plugins <<<"${QORV_TRIAL_PLUGINS:-Qorv|Qorv Lookahead}"
for host in ${QORV_TRIAL_HOSTS:-ardour qtractor}; do
  for format in ${QORV_TRIAL_FORMATS:-CLAP VST3 LV2 VST}; do
    for plugin in "${plugins[@]}"; do
      for asked in ${QORV_TRIAL_SCALES:-none gdk2 xft192 ui200}; do
        case $host/$format/$asked in
          ardour/CLAP/*) echo "ardour CLAP: Ardour 7 loads no CLAP plug-ins"; continue 3 ;;
          ardour/*) ardour_trial "$format" "$plugin" "$asked" ;;
          qtractor/*/ui200) ;;  # Ardour's own scale
          qtractor/*) qtractor_trial "$format" "$plugin" "$asked" ;;
        esac
      done
    done
  done
done

# Recorded on Debian with Ardour 7.3.0 and qtractor 0.9.31, Xvfb 1600x1200
# (reached: what the plug-in was given, from QORV_DEBUG_SCALE; ours: our
# window; host: the host's window). Qorv's editor is 135x215 at 1, Qorv
# Lookahead's 330x215.
#   ardour LV2/VST3   none, GDK_SCALE=2, Xft.dpi 192: the host's scale 1
#                     (ui:scaleFactor / setContentScaleFactor), drawn at 1;
#                     the host's own scale wins over the system's.
#   ardour LV2/VST3   Ardour's interface scale 200%: scale 2 from the host,
#                     270x430 / 660x430.
#   ardour VST 2.4    no host scale: the system's; none 1, GDK_SCALE=2 and
#                     Xft.dpi 192 give 2 (270x430 / 660x430); at Ardour's 200%
#                     it stays 1 (VST 2.4 has no way to be told).
#   ardour            widens our window to its toolbar's width (392 or 644 for
#                     Qorv, 438 or 734 for Lookahead): the part we do not
#                     draw shows what was on screen before.
#   ardour CLAP       Ardour 7 loads no CLAP.
#   qtractor CLAP/LV2/VST 2.4: no host scale (no set_scale, no
#                     ui:scaleFactor): the system's; GDK_SCALE=2 and Xft.dpi
#                     192 both reach us as 2 (270x430 / 660x430). With Xft.dpi
#                     192 Qt scales qtractor by 2 and its editor window is
#                     twice ours again (540x860 / 1320x860); for LV2 it also
#                     resizes our window to that, without telling us.
#   qtractor VST3     Debian's qtractor is built without VST 3: the session's
#                     plug-in is dropped with a warning dialog.
