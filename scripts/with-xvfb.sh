#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb, which ends with it. The
# server picks a free display number itself (-displayfd): a number looked
# for beforehand could be taken by another run starting at the same moment,
# and two runs sharing one server see each other's windows and input.
set -euo pipefail
work=$(mktemp -d /tmp/qorv-xvfb.XXXXXX)
xvfb_pid=
trap 'if [ -n "$xvfb_pid" ]; then
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
fi
rm -rf "$work"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
# The number arrives, with a newline, once the server takes connections.
for _ in $(seq 200); do
  grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "with-xvfb.sh: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
if ! grep -q '^[0-9][0-9]*$' "$work/display"; then
  echo "with-xvfb.sh: Xvfb named no display in 10 s" >&2
  exit 1
fi
status=0
DISPLAY=":$(cat "$work/display")" "$@" || status=$?
exit "$status"
