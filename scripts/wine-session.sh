# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under wine.
# wine_session_start makes a private temporary WINEPREFIX and a private Xvfb,
# with one persistent wineserver for the whole run; an EXIT trap ends them by
# their process ids afterwards and removes the run's folder, $wine_work.
# wine's own temporary files stay inside that folder.

wine_work=
wine_xvfb_pid=
wine_server_pid=

wine_session_cleanup() {
  # The wine processes of this run are those with its prefix; each is
  # ended by its id, then the server.
  local pids=() p
  if [ -n "$wine_work" ]; then
    for p in /proc/[0-9]*; do
      if { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$wine_work/prefix"; then
        [ "${p#/proc/}" != "$wine_server_pid" ] && pids+=("${p#/proc/}")
      fi
    done
  fi
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 20); do
      local alive=0
      for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
      [ "$alive" = 0 ] && break
      sleep 0.1
    done
    kill -9 "${pids[@]}" 2>/dev/null || true  # a driver host may ignore the request
  fi
  if [ -n "$wine_server_pid" ]; then
    kill "$wine_server_pid" 2>/dev/null || true
    wait "$wine_server_pid" 2>/dev/null || true
  fi
  if [ -n "$wine_xvfb_pid" ]; then
    kill "$wine_xvfb_pid" 2>/dev/null || true
    wait "$wine_xvfb_pid" 2>/dev/null || true
  fi
  [ -n "$wine_work" ] && rm -rf "$wine_work"
  return 0
}

# Usage: wine_session_start NAME (the run's folder is /tmp/qorv-NAME.XXXXXX)
wine_session_start() {
  wine_work=$(mktemp -d "/tmp/qorv-$1.XXXXXX")
  trap wine_session_cleanup EXIT

  # The server picks a free display itself, as in with-xvfb.sh: a number
  # looked for beforehand may go to another run starting at the same moment.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$wine_work/display" \
    >/dev/null 2>&1 &
  wine_xvfb_pid=$!
  for _ in $(seq 200); do
    grep -q '^[0-9][0-9]*$' "$wine_work/display" 2>/dev/null && break
    sleep 0.05
  done
  local n
  n=$(cat "$wine_work/display")
  if [ -z "$n" ]; then
    echo "wine-session.sh: Xvfb did not start" >&2
    return 1
  fi

  # Debian's wine keeps its server's socket folder (wine-XXXXXX) in TMPDIR and
  # leaves it when its server is ended: inside $wine_work it goes with the run.
  mkdir "$wine_work/tmp"
  export TMPDIR="$wine_work/tmp"
  export DISPLAY=":${n}" WINEPREFIX="$wine_work/prefix" WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or Gecko installer prompts
  # wine's first start builds the prefix and takes several seconds. Then one
  # persistent server, in the foreground so that its id is the one to end,
  # serves the whole run: each program starts in milliseconds, and no
  # background process of a fresh start holds on to a caller's output pipe.
  wineboot -i >/dev/null 2>&1
  wineserver -w
  wineserver -f -p >/dev/null 2>&1 &
  wine_server_pid=$!
  wine cmd /c exit >/dev/null 2>&1  # starts the prefix's services on that server
}
