#!/usr/bin/env bash
# Ardour's plug-in scanner, run as Ardour runs it (a separate process, its
# library folder on LD_LIBRARY_PATH, the caches of a home of its own), must
# find Qorv (and in the VST 3 module Qorv Lookahead beside it) and write the
# cache record a session reads: who each is and its 6-in/6-out buses. The scanner exits 0 even when it refuses a module, so
# the record is what counts.
# Usage: scan-test.sh SCANNER vst3 Qorv.vst3 VERSION | SCANNER vst2 qorv.so
set -euo pipefail
here=$(realpath "$(dirname "$0")")
scanner=$1 format=$2 module=$3 version=${4:-}
if [ ! -x "$scanner" ]; then
  echo "skipped: Ardour 7 is not installed (no $(basename "$scanner"))"
  exit 77
fi
# shellcheck source=tests/ardour/ardour-env.sh
source "$here/ardour-env.sh"

failed=0
expect() {  # what, found, wanted
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1 is \"$2\", not \"$3\""
    failed=1
  fi
}
# An attribute of one plug-in element (a line of the record).
attr() { sed -n "s/.* $2=\"\\([^\"]*\\)\".*/\\1/p" <<<"$1"; }

case "$format" in
  vst3)
    ardour_scan_vst3 "$scanner" "$module" | tee "$ardour_work/scan.log"
    bundle="$ardour_work/vst3/$(basename "$module")"
    binary="$bundle/Contents/$(uname -m)-linux/$(basename "$module" .vst3).so"
    found=("Found Plugin: Qorv" "Found Plugin: Qorv Lookahead")
    record="$XDG_CACHE_HOME/ardour7/vst/$(printf %s "$binary" | sha1sum | cut -d ' ' -f 1).v3i"
    element=VST3Info
    # Per plug-in, its attributes separated by ";", the one that tells it
    # apart first.
    buses="n_inputs=6;n_outputs=6;n_aux_inputs=0;n_aux_outputs=0;n_midi_inputs=0;n_midi_outputs=0"
    wanted=(
      "uid=565354516F7276716F72760000000000;name=Qorv;vendor=Tellvane;category=Fx|Dynamics|Surround;version=$version;$buses"
      "uid=565354516F724C716F7276206C6F6F6B;name=Qorv Lookahead;vendor=Tellvane;category=Fx|Dynamics|Surround;version=$version;$buses"
    )
    ;;
  vst2)
    ardour_scan_vst2 "$scanner" "$module" | tee "$ardour_work/scan.log"
    binary="$ardour_work/vst/$(basename "$module")"
    found=("Found Plugin: 'vroQ' Qorv")  # the unique id 'Qorv' as Ardour prints it
    record="$XDG_CACHE_HOME/ardour7/vst/$(printf %s "$binary" | sha1sum | cut -d ' ' -f 1)-x64.v2i"
    element=VST2Info
    wanted=("id=1366258294;name=Qorv;creator=Tellvane;category=SurroundFx;n_inputs=6;n_outputs=6;n_midi_inputs=0;n_midi_outputs=0;is_instrument=0;can_process_replace=1;has_editor=1")
    ;;
  *) echo "usage: scan-test.sh SCANNER vst3|vst2 MODULE [VERSION]" >&2; exit 2 ;;
esac

for line in "${found[@]}"; do
  grep -qxF "[Info]: $line" "$ardour_work/scan.log" || { echo "FAIL: no \"$line\""; failed=1; }
done
if [ ! -f "$record" ]; then
  echo "FAIL: no cache record $record; the cache holds:"
  find "$XDG_CACHE_HOME" -type f
  exit 1
fi
records=$(find "$XDG_CACHE_HOME/ardour7/vst" -type f | wc -l)
expect "the number of cache records" "$records" 1
expect "the number of plug-ins in the record" "$(grep -c "<$element " "$record")" "${#wanted[@]}"
if [ "$format" = vst3 ]; then
  expect "the record's module" "$(sed -n 's/.* module="\([^"]*\)".*/\1/p' "$record")" "$binary"
fi
for plugin in "${wanted[@]}"; do
  IFS=';' read -ra pairs <<<"$plugin"
  key=${pairs[0]}
  entry=$(grep -F "<$element " "$record" | grep -F " ${key%%=*}=\"${key#*=}\"" || true)
  if [ "$(grep -c . <<<"$entry")" != 1 ]; then
    echo "FAIL: not one $element with $key"
    failed=1
    continue
  fi
  for pair in "${pairs[@]}"; do
    expect "$element ${pair%%=*} ($key)" "$(attr "$entry" "${pair%%=*}")" "${pair#*=}"
  done
done
[ $failed -eq 0 ] && printf 'the record: %s\n' "${wanted[@]}"
exit $failed
