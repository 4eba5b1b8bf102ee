#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made (or the one named):
# its file list, modes, control fields, binaries and documents, and lintian;
# then, as root, installs and removes it for real: Ardour (fresh
# configuration, no path settings), lilv and qorv-render must find the
# installed plug-in, an older version must be replaced cleanly, and removal
# must leave nothing of Qorv behind. A trap removes what the test installed
# even when a step fails. Where Qorv is installed already the real part is
# skipped, so that the machine's own copy is never touched. The arm64
# package (--arch arm64) gets the checks but is not installed: no host of
# this machine could load it.
#
# Usage: scripts/install-test.sh [--arch amd64|arm64] [PACKAGE.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

arch=amd64
if [ "${1:-}" = --arch ]; then
  arch=$2
  shift 2
fi
case $arch in
  # The build the package was made from (for the older version and the
  # bundle), the machine's name in the VST 3 bundle and the binutils that
  # read its binaries.
  amd64) build=$src/build/package cpu=x86_64 nm=nm ;;
  arm64) build=$src/build/package-arm64 cpu=aarch64 nm=aarch64-linux-gnu-nm ;;
  *) echo "install-test.sh: no such architecture $arch" >&2; exit 2 ;;
esac
version=$(sed -n 's/^project(Qorv VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
deb=$(realpath "${1:-build/packages/qorv_${version}_${arch}.deb}")
[ -f "$deb" ] || { echo "no package $deb (run scripts/package.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/qorv-install-test.XXXXXX)
installed_by_us=0
# dpkg, waiting while another dpkg or apt holds the lock rather than failing.
run_dpkg() {
  local tries=0
  until dpkg "$@" >"$work/dpkg.out" 2>&1; do
    if ! grep -q 'locked by another process' "$work/dpkg.out" || [ $((tries += 1)) -gt 100 ]; then
      cat "$work/dpkg.out" >&2
      return 1
    fi
    sleep 3
  done
}
cleanup() {
  local rc=$?
  if [ "$installed_by_us" = 1 ] && dpkg-query -W -f='${db:Status-Status}' qorv 2>/dev/null |
    grep -q -v -x not-installed; then
    echo "(removing the qorv package this test installed)"
    run_dpkg --purge qorv || rc=1
  fi
  rm -rf "$work"
  exit $rc
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "== install test: $*"; }

# What the build installs beyond the fixed list (cmake/Install.cmake).
[ -f "$build/install-expect.txt" ] || { echo "no $build/install-expect.txt" >&2; exit 1; }
mapfile -t expect_options < <(grep . "$build/install-expect.txt" || true)
bash tests/install/expected-files.sh /usr --deb "${expect_options[@]}" >"$work/want"

# The package's files are exactly the expected ones, all under /usr, owned
# by root, with Debian's modes.
check_listing() {
  local package=$1
  dpkg-deb -c "$package" >"$work/listing"
  awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' "$work/listing" | LC_ALL=C sort >"$work/got"
  diff -u "$work/want" "$work/got" || fail "$package holds other files than expected"
  awk '$6 !~ /^\.\/(usr\/.*)?$/ { print }' "$work/listing" | grep . && fail "entries outside /usr"
  awk '$2 != "root/root" { print }' "$work/listing" | grep . && fail "files not owned by root"
  awk '($1 ~ /^d/ && $1 != "drwxr-xr-x") || ($1 ~ /^-/ && $6 ~ /\/bin\// && $1 != "-rwxr-xr-x") ||
       ($1 ~ /^-/ && $6 !~ /\/bin\// && $1 != "-rw-r--r--") || $1 ~ /^[lhcbps]/ { print }' \
    "$work/listing" | grep . && fail "wrong modes or kinds in $package"
  return 0
}

step "file list, owners and modes of $(basename "$deb")"
check_listing "$deb"

step "control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = qorv ] || fail "Package $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture $(field Architecture)"
[ "$(field Section)" = sound ] || fail "Section $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority $(field Priority)"
field Maintainer | grep -q -E '^[^<>]+ <[^<>@ ]+@[^<> ]+>$' || fail "Maintainer $(field Maintainer)"
field Description | head -1 | grep -q '^volume maximizer for 5.1 surround' ||
  fail "Description $(field Description | head -1)"
depends=$(field Depends)
# Computed from the binaries: the C++ runtime, cairo for the editor and the
# plot, libsndfile and libebur128 for qorv-render.
for lib in libc6 libstdc++6 libcairo2 libsndfile1 libebur128-1; do
  tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -q -x -F "$lib" ||
    fail "Depends lacks $lib: $depends"
done
# No maintainer scripts: nothing to run on install, upgrade or removal.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep . | LC_ALL=C sort | xargs)
[ "$control" = "control md5sums" ] || fail "control archive holds: $control"

step "binaries and documents"
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
exports() { "$nm" -D --defined-only "$1" | awk '{ print $3 }' | LC_ALL=C sort | xargs; }
[ "$(exports "$tree/usr/lib/vst/qorv.so")" = "VSTPluginMain main" ] || fail "qorv.so exports"
[ "$(exports "$tree/usr/lib/vst/qorv-lookahead.so")" = "VSTPluginMain main" ] ||
  fail "qorv-lookahead.so exports"
[ "$(exports "$tree/usr/lib/clap/qorv.clap")" = "clap_entry" ] || fail "qorv.clap exports"
[ "$(exports "$tree/usr/lib/lv2/qorv.lv2/qorv_dsp.so")" = "lv2_descriptor" ] || fail "qorv_dsp.so"
[ "$(exports "$tree/usr/lib/lv2/qorv.lv2/qorv_ui.so")" = "lv2ui_descriptor" ] || fail "qorv_ui.so"
vst3_module=usr/lib/vst3/Qorv.vst3/Contents/$cpu-linux/Qorv.so
if [ -f "$tree/$vst3_module" ]; then
  [ "$(exports "$tree/$vst3_module")" = \
    "GetPluginFactory ModuleEntry ModuleExit" ] || fail "Qorv.so (VST 3) exports"
fi
while IFS= read -r f; do
  file -b "$f" | grep -q '^ELF' || continue
  readelf -S "$f" | grep -q -E ' \.(symtab|debug_info|comment) ' && fail "$f is not stripped"
  readelf -d "$f" | grep -q -E '\((RPATH|RUNPATH)\)' && fail "$f has a run path"
done < <(find "$tree" -type f)
# Nothing names the folder it was built in.
grep -r -l -F "$src" "$tree" && fail "build paths in the package"
gzip -t "$tree/usr/share/doc/qorv/changelog.gz" "$tree/usr/share/man/man1/qorv-render.1.gz"
changelog_version=$(zcat "$tree/usr/share/doc/qorv/changelog.gz" | head -1 | sed -n 's/^qorv (\(.*\)) .*/\1/p')
[ "$changelog_version" = "$version" ] || fail "the changelog's latest entry is $changelog_version"
warnings=$(zcat "$tree/usr/share/man/man1/qorv-render.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
grep -q . "$tree/usr/share/doc/qorv/copyright" || fail "empty copyright file"

step "lintian"
# Errors and warnings fail; the informational tags are listed in the README.
# lintian leaves a cache file in its temporary folder each run: ours goes
# with the test's own folder.
if ! TMPDIR=$work lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1; then
  cat "$work/lintian"
  fail "lintian"
fi
grep -v -x "running with root privileges is not recommended!" "$work/lintian" || true

# Every binary is for the package's machine.
while IFS= read -r f; do
  file -b "$f" | grep -q '^ELF' || continue
  want='x86-64'
  [ "$arch" = arm64 ] && want='ARM aarch64'
  file -b "$f" | grep -q -F ", $want," || fail "$f is not for $arch: $(file -b "$f")"
done < <(find "$tree" -type f)

# ---- installing for real ------------------------------------------------------

if [ "$arch" != amd64 ]; then
  echo "(skipped installing: an $arch package on this machine)"
  echo "== install test: ok"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "(skipped installing: not root)"
  exit 0
fi
# One run at a time installs on this machine: another would find this run's
# package and skip, or remove it in the middle of this run's checks.
lock_dir=/run/lock
[ -d "$lock_dir" ] || lock_dir=/tmp
exec {lock_fd}>"$lock_dir/qorv-install-test.lock"
if ! flock -n "$lock_fd"; then
  echo "(waiting for another run of the install test to end)"
  flock -w 600 "$lock_fd" || fail "another run of the install test still holds $lock_dir/qorv-install-test.lock"
fi
status=$(dpkg-query -W -f='${db:Status-Status}' qorv 2>/dev/null || true)
if [ -n "$status" ] && [ "$status" != not-installed ]; then
  echo "(skipped installing: a qorv package is on this machine already, state $status)"
  exit 0
fi
while IFS= read -r f; do
  if [ -e "$f" ]; then
    echo "(skipped installing: $f is on this machine already, from no package)"
    exit 0
  fi
done < <(cat "$work/want"; echo /usr/lib/lv2/qorv.lv2; echo /usr/lib/vst3/Qorv.vst3)

# Which of the folders the package creates exist now: the same must exist
# after the removal.
folders() {
  for d in /usr/lib/vst /usr/lib/vst3 /usr/lib/lv2 /usr/lib/clap /usr/share/doc/qorv \
    /usr/share/man/man1; do
    [ -d "$d" ] && echo "$d"
  done
  return 0
}
folders >"$work/folders-before"

# Nothing of Qorv remains: no package, none of its files or folders.
check_removed() {
  local status f
  status=$(dpkg-query -W -f='${db:Status-Status}' qorv 2>/dev/null || true)
  [ -z "$status" ] || [ "$status" = not-installed ] || fail "after removal the package is $status"
  while IFS= read -r f; do
    [ ! -e "$f" ] || fail "$f remains after removal"
  done <"$work/want"
  folders | diff -u "$work/folders-before" - || fail "folders differ after removal"
}

step "dpkg -i"
installed_by_us=1
run_dpkg -i "$deb"
dpkg --verify qorv || fail "installed files differ from the package"
dpkg-query -L qorv | grep -q -x /usr/lib/vst/qorv.so || fail "dpkg does not list qorv.so"
dpkg-query -L qorv | grep -q -x /usr/lib/vst/qorv-lookahead.so ||
  fail "dpkg does not list qorv-lookahead.so"

# A home and configuration of their own: no saved path settings, and no
# plug-in folder in the environment.
fresh=$work/fresh
mkdir -p "$fresh"
clean_env=(env -u LXVST_PATH -u VST_PATH -u VST3_PATH -u LV2_PATH -u CLAP_PATH
  HOME="$fresh" XDG_CONFIG_HOME="$fresh/config" XDG_CACHE_HOME="$fresh/cache"
  XDG_DATA_HOME="$fresh/data")

step "Ardour finds Qorv and Qorv Lookahead in /usr/lib/vst (and Qorv in /usr/lib/vst3, /usr/lib/lv2) with its default settings"
scanner=
for d in /usr/lib/ardour8 /usr/lib/ardour7 /usr/lib/x86_64-linux-gnu/ardour7; do
  [ -x "$d/ardour-vst-scanner" ] && scanner=$d/ardour-vst-scanner && break
done
ardour_lua=$(command -v ardour8-lua || command -v ardour7-lua || true)
[ -n "$scanner" ] && [ -n "$ardour_lua" ] || fail "Ardour's VST scanner or ardour-lua is missing"
# Ardour itself (a headless session) tells its default Linux VST folders; its
# scanner indexes qorv.so there into the fresh cache, as Ardour's "Scan for
# plug-ins" does; Ardour then lists what it finds on its path.
"${clean_env[@]}" LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -v /usr/lib/vst/qorv.so \
  >"$work/scan" 2>&1 || { cat "$work/scan"; fail "Ardour's scanner failed on qorv.so"; }
grep -q -E 'name="Qorv" creator="Tellvane" category="SurroundFx"[^>]*n_inputs="6" n_outputs="6"' \
  "$work/scan" || { cat "$work/scan"; fail "Ardour's scanner does not see Qorv"; }
"${clean_env[@]}" LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -v \
  /usr/lib/vst/qorv-lookahead.so >"$work/scan-lookahead" 2>&1 ||
  { cat "$work/scan-lookahead"; fail "Ardour's scanner failed on qorv-lookahead.so"; }
grep -q -E 'name="Qorv Lookahead" creator="Tellvane" category="SurroundFx"[^>]*n_inputs="6" n_outputs="6"' \
  "$work/scan-lookahead" || { cat "$work/scan-lookahead"; fail "Ardour's scanner does not see Qorv Lookahead"; }
vst3=
grep -q '^/usr/lib/vst3/' "$work/want" && vst3=/usr/lib/vst3/Qorv.vst3
if [ -n "$vst3" ]; then
  "${clean_env[@]}" LD_LIBRARY_PATH="$(dirname "$scanner")" "$(dirname "$scanner")/ardour-vst3-scanner" \
    -v "$vst3" >"$work/scan3" 2>&1 || { cat "$work/scan3"; fail "Ardour's VST 3 scanner failed"; }
fi
(cd "$work" && "${clean_env[@]}" QORV_SESSION_DIR="$fresh" timeout 300 "$ardour_lua" \
  "$src/tests/install/ArdourFindsInstalled.lua") >"$work/ardour" 2>&1 ||
  { cat "$work/ardour"; fail "ardour-lua failed"; }
grep -q -E '^lxvst path (.*:)?/usr/lib/vst(:.*)?$' "$work/ardour" ||
  { cat "$work/ardour"; fail "/usr/lib/vst is not on Ardour's default path"; }
grep -q -x 'found Qorv LXVST /usr/lib/vst/qorv.so' "$work/ardour" ||
  { cat "$work/ardour"; fail "Ardour does not list the VST plug-in in /usr/lib/vst"; }
grep -q -x 'found Qorv Lookahead LXVST /usr/lib/vst/qorv-lookahead.so' "$work/ardour" ||
  { cat "$work/ardour"; fail "Ardour does not list Qorv Lookahead in /usr/lib/vst"; }
if [ -n "$vst3" ]; then
  grep -q -x "found Qorv VST3 $vst3/Contents/$cpu-linux/Qorv.so" "$work/ardour" ||
    { cat "$work/scan3" "$work/ardour"; fail "Ardour does not list the VST 3 plug-in in /usr/lib/vst3"; }
fi
grep -q -x 'found Qorv LV2 urn:tellvane:qorv' "$work/ardour" ||
  { cat "$work/ardour"; fail "Ardour does not list the LV2 plug-in"; }

step "lv2ls lists it from /usr/lib/lv2"
"${clean_env[@]}" lv2ls | grep -q -x urn:tellvane:qorv || fail "lv2ls does not list Qorv"

step "qorv-render --info from /usr/bin finds the installed plug-in"
out=$(cd "$work" && "${clean_env[@]}" /usr/bin/qorv-render --info) || fail "qorv-render: $out"
grep -q -x -F 'Plug-in:        /usr/lib/vst/qorv.so' <<<"$out" || fail "$out"
grep -q -x -F 'Effect name:    Qorv' <<<"$out" || fail "$out"
[ "$(man -w qorv-render)" = /usr/share/man/man1/qorv-render.1.gz ] || fail "man -w qorv-render"

step "dpkg -r leaves nothing"
run_dpkg -r qorv
installed_by_us=0
check_removed

step "an older version is replaced cleanly"
older=$work/older
# The same build packed under a lower version (~ sorts before everything),
# by a packager whose umask is strict: the package's modes are the same.
(umask 077 && cd "$build" &&
  cpack -G DEB -B "$older" -D CPACK_PACKAGE_VERSION="${version}~old" >"$work/cpack-old" 2>&1) ||
  { cat "$work/cpack-old"; fail "cpack for the older version"; }
old_deb=$older/qorv_${version}~old_${arch}.deb
[ -f "$old_deb" ] || fail "no older package"
check_listing "$old_deb"
# The older one also had a file that this version has not: the upgrade must
# take it away (a stale description in the bundle would be read by hosts).
stale=/usr/lib/lv2/qorv.lv2/stale.ttl
dpkg-deb -R "$old_deb" "$older/tree"
echo "# from an older Qorv" >"$older/tree$stale"
chmod 644 "$older/tree$stale"
(cd "$older/tree" && md5sum "${stale#/}") >>"$older/tree/DEBIAN/md5sums"
dpkg-deb --root-owner-group -b "$older/tree" "$old_deb" >/dev/null
installed_by_us=1
run_dpkg -i "$old_deb"
[ "$(dpkg-query -W -f='${Version}' qorv)" = "${version}~old" ] || fail "older version not installed"
[ -f "$stale" ] || fail "the older version's $stale is not installed"
run_dpkg -i "$deb"
[ "$(dpkg-query -W -f='${Version} ${db:Status-Status}' qorv)" = "$version installed" ] ||
  fail "after the upgrade: $(dpkg-query -W -f='${Version} ${db:Status-Status}' qorv)"
dpkg --verify qorv || fail "upgraded files differ from the package"
dpkg-query -L qorv | while IFS= read -r f; do [ -d "$f" ] || echo "$f"; done | LC_ALL=C sort |
  diff -u "$work/want" - || fail "after the upgrade dpkg lists other files"
[ ! -e "$stale" ] || fail "the upgrade left the older version's $stale"
run_dpkg -r qorv
installed_by_us=0
check_removed
echo "== install test: ok"
