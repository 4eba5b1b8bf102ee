#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and the tests need, when
# any is missing. Usage: scripts/deps.sh [build|test]
set -euo pipefail

build_packages=(
  g++ cmake ninja-build pkg-config
  libcairo2-dev libx11-dev libfontconfig-dev fonts-liberation
  libsndfile1-dev libebur128-dev
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb libxtst-dev x11-utils
  clang libclang-rt-14-dev
  ardour
)

packages=("${build_packages[@]}")
if [ "${1:-build}" = test ]; then packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
