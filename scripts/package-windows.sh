#!/usr/bin/env bash
# Builds the Windows plug-ins (preset windows) when they are out of date and
# packs them twice: an NSIS installer, Qorv-<version>-win64-setup.exe, and a
# zip of the same files for installing by hand, Qorv-<version>-win64.zip.
# Usage: scripts/package-windows.sh [--out DIR] [--version X.Y.Z]
#   --out      where the packages go (default build/packages)
#   --version  the version to stamp (default: the project's, from
#              CMakeLists.txt); the installer's test makes an "older" one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

out=build/packages
version=
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    --version) version=${2:?--version needs a version}; shift 2 ;;
    *) echo "usage: scripts/package-windows.sh [--out DIR] [--version X.Y.Z]" >&2; exit 2 ;;
  esac
done
if [ -z "$version" ]; then
  version=$(sed -nE 's/^project\(Qorv VERSION ([0-9]+\.[0-9]+\.[0-9]+)[ )].*/\1/p' CMakeLists.txt)
  [ -n "$version" ] || { echo "package-windows: no project(Qorv VERSION x.y.z) in CMakeLists.txt" >&2; exit 1; }
fi
# The version names files and fills the installer's four-part file version.
if ! [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "package-windows: version '$version' is not of the form X.Y.Z" >&2
  exit 2
fi

bash scripts/deps.sh windows
echo "== package-windows: build (preset windows)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

bin=build/windows/bin
vst3=build/windows/lib/vst3/Qorv.vst3
# The VST 3 bundle goes in when this build makes one (not a folder that a
# build of another checkout left behind).
vst3_module=lib/vst3/Qorv.vst3/Contents/x86_64-win/Qorv.vst3
have_vst3=
ninja -C build/windows -t query "$vst3_module" >/dev/null 2>&1 && have_vst3=1
files=("$bin/qorv.dll" "$bin/qorv-lookahead.dll" "$bin/qorv.clap")
[ -n "$have_vst3" ] && files+=("build/windows/$vst3_module")
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "package-windows: $f is missing after the build" >&2; exit 1; }
done

name="Qorv-${version}-win64"
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# The layout of the zip, which the installer reads its files from too.
dir="$stage/$name"
mkdir -p "$dir/VST2" "$dir/CLAP"
cp "$bin/qorv.dll" "$bin/qorv-lookahead.dll" "$dir/VST2/"
cp "$bin/qorv.clap" "$dir/CLAP/"
nsis_defines=()
if [ -n "$have_vst3" ]; then
  mkdir "$dir/VST3"
  cp -r "$vst3" "$dir/VST3/"
  nsis_defines+=(-DHAVE_VST3)
fi
# Users get the code without the build's debug information (the tests ran
# on the same code, with it).
strip_tool=x86_64-w64-mingw32-strip
"$strip_tool" --strip-debug "$dir/VST2/qorv.dll" "$dir/VST2/qorv-lookahead.dll" "$dir/CLAP/qorv.clap"
if [ -d "$dir/VST3" ]; then
  find "$dir/VST3/Qorv.vst3/Contents/x86_64-win" -type f -name '*.vst3' -exec "$strip_tool" --strip-debug {} +
fi
# A licence page only where the project has a licence.
for f in LICENSE LICENSE.txt LICENSE.md COPYING; do
  if [ -f "$f" ]; then
    nsis_defines+=("-DLICENSE_FILE=$root/$f")
    cp "$f" "$dir/LICENSE.txt"
    break
  fi
done

{
  echo "Qorv $version for 64-bit Windows, by Tellvane"
  echo
  echo "The installer (${name}-setup.exe) puts these files where hosts look for"
  echo "them. To install by hand instead, copy:"
  echo
  echo "  VST2\\qorv.dll    into the folder your host scans for VST 2.4 plug-ins,"
  echo "                   for example C:\\Program Files\\VSTPlugins\\Tellvane"
  echo "                   (add that folder in the host's plug-in settings)"
  echo "  VST2\\qorv-lookahead.dll (Qorv Lookahead) into the same folder"
  echo "  CLAP\\qorv.clap   into C:\\Program Files\\Common Files\\CLAP"
  if [ -d "$dir/VST3" ]; then
    echo "  VST3\\Qorv.vst3   (the whole folder) into C:\\Program Files\\Common Files\\VST3"
  fi
  echo
  echo "then let the host rescan its plug-ins. To remove Qorv, delete those files."
} | sed 's/$/\r/' >"$dir/README.txt"  # Windows line ends, for Notepad

echo "== package-windows: ${name}-setup.exe"
rm -f "$out/${name}-setup.exe" "$out/${name}.zip"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$dir" \
  -DOUTFILE="$out/${name}-setup.exe" "${nsis_defines[@]}" win/installer/qorv.nsi

echo "== package-windows: ${name}.zip"
# Fixed times and order, so that the same files make the same zip.
find "$dir" -exec touch -h -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}" {} +
(cd "$stage" && find "$name" -print | LC_ALL=C sort | zip -q -X -@ "$out/${name}.zip")

echo "packages in $out:"
ls -l "$out/${name}-setup.exe" "$out/${name}.zip"
