#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and the tests need, when
# any is missing. Usage: scripts/deps.sh [build|test|windows|package|bench]
set -euo pipefail

build_packages=(
  g++ cmake ninja-build pkg-config
  libcairo2-dev libx11-dev libfontconfig-dev fonts-liberation
  libsndfile1-dev libebur128-dev
  lv2-dev
)
# The Debian package: dpkg-shlibdeps computes its dependencies, file finds
# the binaries in it.
package_packages=(dpkg-dev file)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb libxtst-dev x11-utils x11-xserver-utils
  clang libclang-rt-14-dev clang-format
  ardour
  liblilv-dev lilv-utils sordi jalv jackd2
  ffmpeg sox
  qtractor zlib1g-dev
  lintian groff-base man-db
)

# The benchmarks and the peer comparison (scripts/compare-peers.sh): Google
# Benchmark, lilv to host the peer limiters (x42-dpl, LSP Limiter), and sox
# as a second true-peak meter.
bench_packages=(
  libbenchmark-dev liblilv-dev
  x42-plugins lsp-plugins-lv2 sox
)

# The Windows cross build: mingw's posix thread model has std::thread. Its
# packages: the NSIS installer (makensis) and a zip, checked with unzip.
windows_packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
  libgtest-dev xvfb
  nsis zip unzip
)

# Wine draws with what it recommends (fonts, X extensions), so those come too.
recommends=(--no-install-recommends)
case "${1:-build}" in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  package) packages=("${build_packages[@]}" "${package_packages[@]}") ;;
  windows) packages=("${windows_packages[@]}"); recommends=() ;;
  bench) packages=("${build_packages[@]}" "${bench_packages[@]}") ;;
  *) echo "usage: scripts/deps.sh [build|test|windows|package|bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${recommends[@]}" "${missing[@]}"
fi
