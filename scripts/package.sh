#!/usr/bin/env bash
# Builds every package of Qorv into build/packages/: the Debian packages
# (qorv_<version>_amd64.deb from the preset package, qorv_<version>_arm64.deb
# from its cross-built twin package-arm64) and, where
# scripts/package-windows.sh is present, what it makes for Windows (its
# installer and zip, given the folder with --out).
set -euo pipefail
cd "$(dirname "$0")/.."
# Whatever the builder's own: packed files get modes 644 and 755.
umask 022

bash scripts/deps.sh package
bash scripts/deps.sh arm64

out=$PWD/build/packages
mkdir -p "$out"
jobs=$(nproc)

rm -f "$out"/qorv_*.deb
for preset in package package-arm64; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"

  echo "== $preset: Debian"
  # A fresh stage each time, so that no file of an earlier build comes along.
  rm -rf "build/$preset/cpack"
  (cd "build/$preset" && cpack -G DEB >/dev/null)
  cp "build/$preset"/cpack/qorv_*.deb "$out"/
done

if [ -f scripts/package-windows.sh ]; then
  echo "== package: Windows"
  bash scripts/package-windows.sh --out "$out"
fi
ls -l "$out"
