#!/usr/bin/env bash
# expected-files.sh PREFIX [--deb] [--no-editor] [--vst3-bundle DIR]
# [--vst3-arch CPU]: every
# file an install of Qorv puts under PREFIX, sorted, one a line. --deb: the
# Debian package's forms (compressed manual page, the changelog).
# --no-editor: a build without the editor (no LV2 UI library).
# --vst3-bundle: the built VST 3 bundle, whose files come along when the
# format is built. --vst3-arch: the machine in the bundle's folder name
# (Contents/<CPU>-linux), x86_64 unless given.
set -euo pipefail
prefix=$1
shift
deb=0
ui=qorv_ui.so
vst3=
vst3_arch=x86_64
while [ $# -gt 0 ]; do
  case $1 in
    --deb) deb=1 ;;
    --no-editor) ui= ;;
    --vst3-bundle) vst3=$2; shift ;;
    --vst3-arch) vst3_arch=$2; shift ;;
    *) echo "expected-files.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

{
  echo "$prefix/bin/qorv-render"
  echo "$prefix/lib/vst/qorv.so"
  echo "$prefix/lib/vst/qorv-lookahead.so"
  echo "$prefix/lib/clap/qorv.clap"
  for f in manifest.ttl qorv.ttl presets.ttl qorv-lookahead.ttl qorv-lookahead-presets.ttl \
    qorv_dsp.so $ui; do
    echo "$prefix/lib/lv2/qorv.lv2/$f"
  done
  if [ -n "$vst3" ]; then
    echo "$prefix/lib/vst3/Qorv.vst3/Contents/$vst3_arch-linux/Qorv.so"
    # Whatever else the bundle holds (its module is listed above).
    (cd "$vst3" && find . -type f ! -name '*.so' -printf "$prefix/lib/vst3/Qorv.vst3/%P\n")
  fi
  echo "$prefix/share/doc/qorv/README.md"
  echo "$prefix/share/doc/qorv/copyright"
  if [ "$deb" = 1 ]; then
    echo "$prefix/share/doc/qorv/changelog.gz"
    echo "$prefix/share/man/man1/qorv-render.1.gz"
  else
    echo "$prefix/share/man/man1/qorv-render.1"
  fi
} | LC_ALL=C sort
