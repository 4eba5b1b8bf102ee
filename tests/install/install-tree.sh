#!/usr/bin/env bash
# install-tree.sh BUILD_DIR [expected-files.sh options]: `"${CMAKE:-cmake}" --install`
# into a fresh prefix, as a user without root does with --prefix ~/.local,
# installs exactly the expected files with the expected modes; qorv-render
# run from there finds the plug-in installed beside it, and, installed
# without the plug-in, names every place it looked. The manual page formats
# without a warning. The install runs under a strict umask, as a hardened
# account's: the folders it makes must still be open to every user's host.
set -euo pipefail
build=$1
# What this build installs beyond the fixed list (cmake/Install.cmake).
[ -f "$build/install-expect.txt" ] || { echo "no $build/install-expect.txt" >&2; exit 1; }
mapfile -t expect_options < <(grep . "$build/install-expect.txt" || true)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/qorv-install-tree.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/home/.local
mkdir -p "$work/home"
(umask 077 && "${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >/dev/null)

echo "== the file list"
(cd "$prefix" && find . ! -type d -printf "$prefix/%P\n" | LC_ALL=C sort) >"$work/got"
bash "$here/expected-files.sh" "$prefix" "${expect_options[@]}" >"$work/want"
diff -u "$work/want" "$work/got" || fail ""${CMAKE:-cmake}" --install put other files than expected"

echo "== modes"
bad=$(find "$prefix" \( -type d ! -perm 755 \) -o \( -type f -path '*/bin/*' ! -perm 755 \) \
  -o \( -type f ! -path '*/bin/*' ! -perm 644 \))
[ -z "$bad" ] || fail "wrong modes: $(ls -ld $bad)"

echo "== the manual page"
warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/qorv-render.1" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/qorv-render.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man: $warnings"
# Options are written with \- throughout: a bare - is a hyphen, which
# groff may print as U+2010, and a command copied from the page then fails.
bare=$(grep -n -E '\\-\\-[a-z]+(\\-[a-z]+)*-[a-z]' "$prefix/share/man/man1/qorv-render.1" || true)
[ -z "$bare" ] || fail "the manual page has an option with a bare hyphen: $bare"
# Every option of --help is described.
for option in $("$prefix/bin/qorv-render" --help | grep -o -E '^ +(-[a-z], )?--[a-z-]+' |
  grep -o -E -- '--[a-z-]+'); do
  grep -q -F -- "$(sed 's/-/\\-/g' <<<"$option")" "$prefix/share/man/man1/qorv-render.1" ||
    fail "the manual page lacks $option"
done

echo "== qorv-render finds the plug-in installed beside it"
out=$(env -u LXVST_PATH HOME="$work/home" "$prefix/bin/qorv-render" --info) ||
  fail "qorv-render --info failed: $out"
grep -q -x -F "Plug-in:        $prefix/lib/vst/qorv.so" <<<"$out" || fail "$out"
grep -q -x -F "Effect name:    Qorv" <<<"$out" || fail "$out"

echo "== without the plug-in it names where it looked"
alone=$work/alone
"${CMAKE:-cmake}" --install "$build" --prefix "$alone" --component render >/dev/null
[ ! -e "$alone/lib/vst/qorv.so" ] || fail "the render component installed the plug-in"
installed=
for f in /usr/local/lib/vst/qorv.so /usr/lib/vst/qorv.so; do
  [ -e "$f" ] && installed=$f
done
if [ -n "$installed" ]; then
  echo "(skipped: $installed is installed on this machine)"
else
  set +e
  err=$(env -u LXVST_PATH HOME="$work/home" "$alone/bin/qorv-render" --info 2>&1 >/dev/null)
  rc=$?
  set -e
  [ "$rc" = 1 ] || fail "exit status $rc without a plug-in: $err"
  for place in "$alone/bin/qorv.so" "$alone/lib/vst/qorv.so" /usr/local/lib/vst/qorv.so \
    /usr/lib/vst/qorv.so "$work/home/.vst/qorv.so" --plugin; do
    grep -q -F -- "$place" <<<"$err" || fail "the message does not name $place: $err"
  done
fi
echo "ok"
