#!/usr/bin/env bash
# Builds every package of Qorv into build/packages/: the Debian package
# (qorv_<version>_amd64.deb, from the preset package) and, where
# scripts/package-windows.sh is present, what it makes for Windows (its
# installer and zip, given the folder with --out).
set -euo pipefail
cd "$(dirname "$0")/.."
# Whatever the builder's own: packed files get modes 644 and 755.
umask 022

bash scripts/deps.sh package

out=$PWD/build/packages
mkdir -p "$out"
jobs=$(nproc)

echo "== package: configure and build"
cmake --preset package >/dev/null
cmake --build --preset package -j "$jobs"

echo "== package: Debian"
# A fresh stage each time, so that no file of an earlier build comes along.
rm -rf build/package/cpack
(cd build/package && cpack -G DEB >/dev/null)
rm -f "$out"/qorv_*.deb
cp build/package/cpack/qorv_*.deb "$out"/

if [ -f scripts/package-windows.sh ]; then
  echo "== package: Windows"
  bash scripts/package-windows.sh --out "$out"
fi
ls -l "$out"
