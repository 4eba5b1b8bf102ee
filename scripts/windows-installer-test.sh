#!/usr/bin/env bash
# The Windows packages as a user meets them, under wine in a private
# temporary prefix (scripts/wine-session.sh): the zip's file list; the
# installer run silently over an older copy and over itself, into another
# folder with /D=, and its uninstaller; at each step the files in the
# folders hosts scan, the uninstall entry, and other plug-ins' files in
# those folders left alone.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh
echo "== windows installer: wine prefix"
wine_session_start installer

fail() {
  echo "windows installer: FAIL: $*" >&2
  exit 1
}

packages=$wine_work/packages
bash scripts/package-windows.sh --out "$packages" >/dev/null
setups=("$packages"/Qorv-*-win64-setup.exe)
if [ ${#setups[@]} != 1 ] || [ ! -f "${setups[0]}" ]; then
  fail "no single installer in $packages"
fi
setup=${setups[0]}
version=${setup##*/Qorv-}
version=${version%-win64-setup.exe}
old_version=0.0.0
[ "$version" != "$old_version" ] || fail "the project's version is the test's older one"
bash scripts/package-windows.sh --out "$packages/old" --version "$old_version" >/dev/null
old_setup=$packages/old/Qorv-$old_version-win64-setup.exe

# As scripts/package-windows.sh decides: the bundle when the build makes one.
have_vst3=
ninja -C build/windows -t query lib/vst3/Qorv.vst3/Contents/x86_64-win/Qorv.vst3 >/dev/null 2>&1 \
  && have_vst3=1

echo "== windows installer: the zip"
zip=$packages/Qorv-$version-win64.zip
top=Qorv-$version-win64
{
  echo "$top/README.txt"
  echo "$top/VST2/qorv.dll"
  echo "$top/VST2/qorv-lookahead.dll"
  echo "$top/CLAP/qorv.clap"
  if [ -n "$have_vst3" ]; then
    (cd build/windows/lib/vst3 && find Qorv.vst3 -type f) | sed "s|^|$top/VST3/|"
  fi
} | LC_ALL=C sort >"$wine_work/zip-expected.txt"
unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort >"$wine_work/zip-listed.txt"
diff -u "$wine_work/zip-expected.txt" "$wine_work/zip-listed.txt" || fail "the zip's file list"
unzip -q "$zip" -d "$wine_work/zip"
files=$wine_work/zip/$top
for where in 'VST2\qorv.dll' 'VST2\qorv-lookahead.dll' 'CLAP\qorv.clap' 'C:\Program Files\Common Files\CLAP'; do
  grep -qF "$where" "$files/README.txt" || fail "README.txt does not mention $where"
done
if [ -n "$have_vst3" ]; then
  grep -qF 'C:\Program Files\Common Files\VST3' "$files/README.txt" || fail "README.txt has no VST3 folder"
fi

# The packaged plug-in (without debug information) is the one a host loads:
# the host tests' entry and identity cases, with it beside them.
mkdir "$wine_work/load"
cp build/windows/bin/wine_host_tests.exe "$files/VST2/qorv.dll" "$wine_work/load/"
wine "$wine_work/load/wine_host_tests.exe" --gtest_brief=1 --gtest_filter='Entry.*:Identity.*' \
  || fail "the zip's qorv.dll in the host tests"
cp build/windows/bin/wine_lookahead_tests.exe "$files/VST2/qorv-lookahead.dll" "$wine_work/load/"
wine "$wine_work/load/wine_lookahead_tests.exe" --gtest_brief=1 \
  || fail "the zip's qorv-lookahead.dll in the host tests"

echo "== windows installer: install, reinstall, another folder, uninstall"
drive=$WINEPREFIX/drive_c
program_files="$drive/Program Files"
common="$program_files/Common Files"
default_vst2="$program_files/VSTPlugins/Tellvane"
app="$program_files/Tellvane/Qorv"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Qorv'

run() {  # runs a Windows program, which must succeed
  local rc=0
  wine "$@" >/dev/null 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "exit status $rc from: $*"
}
# An NSIS program reads /D= and _?= unquoted, spaces and all, as a user types
# them at a prompt; wine would quote an argument with spaces, so the command
# line goes through a batch file, which also waits for the program to end.
line_status() {  # prints the exit status
  local bat=$wine_work/run.bat rc=0
  printf '@%s\r\nexit /b %%errorlevel%%\r\n' "$1" >"$bat"
  wine cmd /c "$(winepath -w "$bat")" >/dev/null 2>&1 || rc=$?
  echo "$rc"
}
run_line() {
  local rc
  rc=$(line_status "$1")
  [ "$rc" = 0 ] || fail "exit status $rc from: $1"
}

# The uninstall entry's values, "name<TAB>value" a line.
entry() {
  wine reg query "$key" 2>/dev/null | tr -d '\r' \
    | sed -nE 's/^ +([A-Za-z0-9]+) +REG_[A-Z_]+ +(.*)$/\1\t\2/p'
}
value() {
  entry | awk -F '\t' -v name="$1" '$1 == name { print $2 }'
}

# Qorv's files in a VST 2.4 folder (a Linux path) are the packaged ones.
expect_installed() {
  local vst2=$1 v=$2
  cmp -s "$files/VST2/qorv.dll" "$vst2/qorv.dll" || fail "qorv.dll in $vst2"
  cmp -s "$files/VST2/qorv-lookahead.dll" "$vst2/qorv-lookahead.dll" ||
    fail "qorv-lookahead.dll in $vst2"
  cmp -s "$files/CLAP/qorv.clap" "$common/CLAP/qorv.clap" || fail "qorv.clap in Common Files\\CLAP"
  if [ -n "$have_vst3" ]; then
    diff -r "$files/VST3/Qorv.vst3" "$common/VST3/Qorv.vst3" || fail "Qorv.vst3 in Common Files\\VST3"
  fi
  [ -f "$app/Uninstall Qorv.exe" ] || fail "no uninstaller in Program Files\\Tellvane\\Qorv"

  local expected actual
  expected=$(printf '%s\n' \
    "DisplayName	Qorv" \
    "DisplayVersion	$v" \
    "Publisher	Tellvane" \
    "DisplayIcon	\"C:\\Program Files\\Tellvane\\Qorv\\Uninstall Qorv.exe\"" \
    "UninstallString	\"C:\\Program Files\\Tellvane\\Qorv\\Uninstall Qorv.exe\"" \
    "QuietUninstallString	\"C:\\Program Files\\Tellvane\\Qorv\\Uninstall Qorv.exe\" /S" \
    "InstallLocation	C:\\Program Files\\Tellvane\\Qorv" \
    "VST2Folder	$(winepath -w "$vst2")" \
    "NoModify	0x1" \
    "NoRepair	0x1" | LC_ALL=C sort)
  actual=$(entry | grep -v '^EstimatedSize	' | LC_ALL=C sort)
  [ "$expected" = "$actual" ] || fail "the uninstall entry:$(diff <(echo "$expected") <(echo "$actual"))"
  # In kilobytes: about the size of the files.
  local size kb
  size=$(value EstimatedSize)
  kb=$(du -sk --apparent-size "$files" | cut -f1)
  if [ -z "$size" ] || [ $((size)) -lt $((kb / 2)) ] || [ $((size)) -gt $((kb * 2)) ]; then
    fail "EstimatedSize $size for $kb KB of files"
  fi
  # Written to the registry's 64-bit view, the one "Apps & features" lists.
  if wine reg query 'HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Qorv' \
    >/dev/null 2>&1; then
    fail "an uninstall entry in the 32-bit view"
  fi
  local n
  n=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null \
    | tr -d '\r' | grep -ci '\\Qorv$' || true)
  [ "$n" = 1 ] || fail "$n uninstall entries for Qorv"
}

# Other plug-ins in the folders Qorv shares with them.
picked="$drive/My Plugins/VST2"
mkdir -p "$common/CLAP" "$common/VST3/Other.vst3/Contents/x86_64-win" "$picked"
echo other >"$common/CLAP/other.clap"
echo other >"$common/VST3/Other.vst3/Contents/x86_64-win/Other.vst3"
echo other >"$picked/other.dll"
foreign=("$common/CLAP/other.clap" "$common/VST3/Other.vst3/Contents/x86_64-win/Other.vst3"
  "$picked/other.dll")
expect_foreign_kept() {
  local f
  for f in "${foreign[@]}"; do
    [ "$(cat "$f" 2>/dev/null)" = other ] || fail "another plug-in's file went: $f"
  done
}

# An older version, then this one over it: the files and the entry are this
# version's, and a file that only the older bundle had is gone.
run "$old_setup" /S
[ "$(value DisplayVersion)" = "$old_version" ] || fail "the older installer's entry"
if [ -n "$have_vst3" ]; then
  echo stale >"$common/VST3/Qorv.vst3/Contents/stale.txt"
fi
run "$setup" /S
expect_installed "$default_vst2" "$version"

# Over itself.
run "$setup" /S
expect_installed "$default_vst2" "$version"

# While a host has qorv.dll loaded, Windows cannot replace or delete it: the
# installer (here moving it to another folder) and the uninstaller fail with
# exit code 2 and change nothing, rather than report success.
uninstall_in_place='"C:\Program Files\Tellvane\Qorv\Uninstall Qorv.exe" /S _?=C:\Program Files\Tellvane\Qorv'
wine build/windows/bin/hold_library.exe "$(winepath -w "$default_vst2/qorv.dll")" \
  "$(winepath -w "$wine_work/release")" >"$wine_work/hold.txt" 2>&1 &
hold_pid=$!
for _ in $(seq 100); do
  grep -qs loaded "$wine_work/hold.txt" && break
  sleep 0.1
done
grep -q loaded "$wine_work/hold.txt" || fail "the stand-in host did not load qorv.dll: $(cat "$wine_work/hold.txt")"
rc=$(line_status "$(winepath -w "$setup") /S /D=C:\My Plugins\VST2")
[ "$rc" = 2 ] || fail "an install over a loaded qorv.dll: exit status $rc"
[ ! -e "$picked/qorv.dll" ] || fail "an install over a loaded qorv.dll went ahead"
expect_installed "$default_vst2" "$version"
rc=$(line_status "$uninstall_in_place")
[ "$rc" = 2 ] || fail "an uninstall of a loaded qorv.dll: exit status $rc"
expect_installed "$default_vst2" "$version"
touch "$wine_work/release"
wait "$hold_pid" || fail "the stand-in host"

# Into another folder: the copy in the old one goes (and the folder, empty
# now); the next install without /D= stays in the folder picked last.
run_line "$(winepath -w "$setup") /S /D=C:\My Plugins\VST2"
expect_installed "$picked" "$version"
[ ! -e "$default_vst2" ] || fail "the previous VST 2.4 folder is still there: $(ls -A "$default_vst2")"
# Its parent too, made by the first install and empty now.
[ ! -e "$program_files/VSTPlugins" ] || fail "the empty VSTPlugins folder is still there"
run "$setup" /S
expect_installed "$picked" "$version"
[ ! -e "$default_vst2" ] || fail "an install without /D= went back to the default folder"

# The uninstaller, run in place (_?=) so that it ends before wine returns
# (otherwise it copies itself away and returns at once): everything of
# Qorv's goes but the running uninstaller itself; the others' files stay.
run_line "$uninstall_in_place"
for gone in "$picked/qorv.dll" "$picked/qorv-lookahead.dll" "$common/CLAP/qorv.clap" "$common/VST3/Qorv.vst3"; do
  [ ! -e "$gone" ] || fail "the uninstaller left $gone"
done
remaining=$(ls -A "$app")
[ "$remaining" = "Uninstall Qorv.exe" ] || fail "left in the uninstaller's folder: $remaining"
if wine reg query "$key" >/dev/null 2>&1; then
  fail "the uninstall entry is still there"
fi
expect_foreign_kept
rm "$app/Uninstall Qorv.exe"

# Once more the way "Apps & features" does it: the entry's quiet command,
# whose uninstaller returns at once and works on from a copy of itself, so
# its end is awaited here. It takes its own folder with it. The install
# before it, with no entry left, goes into the default folder.
run "$setup" /S
expect_installed "$default_vst2" "$version"
run_line "$(value QuietUninstallString)"
# Its last steps: its folder, then the entry.
for _ in $(seq 600); do
  [ -e "$program_files/Tellvane" ] || break
  sleep 0.1
done
for _ in $(seq 50); do
  wine reg query "$key" >/dev/null 2>&1 || break
  sleep 0.1
done
for gone in "$program_files/Tellvane" "$program_files/VSTPlugins" "$common/CLAP/qorv.clap" \
  "$common/VST3/Qorv.vst3"; do
  [ ! -e "$gone" ] || fail "the uninstaller left $gone"
done
if wine reg query "$key" >/dev/null 2>&1; then
  fail "the uninstall entry is still there"
fi
expect_foreign_kept
echo "== windows installer: all passed"
