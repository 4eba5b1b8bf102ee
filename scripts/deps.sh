#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and the tests need, when
# any is missing. Usage: scripts/deps.sh [build|test|windows|package|bench|arm64]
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

# The Linux ARM64 cross build, its tests under qemu and its package. The
# :arm64 libraries come through multiarch: installing one upgrades the
# amd64 package of the same name to the same version, as multiarch requires.
# lilv-utils is not multiarch: its arm64 package would replace the amd64
# one, so scripts/arm64-test.sh unpacks the arm64 lv2apply into the build
# folder instead (apt-get download) and the LV2 tests drive it under qemu.
arm64_packages=(
  cmake ninja-build pkg-config
  g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
  qemu-user-static binfmt-support
  libsndfile1-dev:arm64 libebur128-dev:arm64
  libcairo2-dev:arm64 libx11-dev:arm64 libxtst-dev:arm64 libfontconfig-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64
  liblilv-dev:arm64 lv2-dev
  dpkg-dev file lintian
)

# Wine draws with what it recommends (fonts, X extensions), so those come too.
recommends=(--no-install-recommends)
case "${1:-build}" in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  package) packages=("${build_packages[@]}" "${package_packages[@]}") ;;
  windows) packages=("${windows_packages[@]}"); recommends=() ;;
  bench) packages=("${build_packages[@]}" "${bench_packages[@]}") ;;
  arm64) packages=("${arm64_packages[@]}") ;;
  *) echo "usage: scripts/deps.sh [build|test|windows|package|bench|arm64]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
# A foreign architecture's packages are found only once dpkg knows it (and
# then its :arm64 packages are all missing, so apt-get update runs below).
if [ "${1:-build}" = arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${recommends[@]}" "${missing[@]}"
fi
