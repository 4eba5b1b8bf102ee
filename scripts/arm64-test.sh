#!/usr/bin/env bash
# The Linux ARM64 leg: cross-builds Qorv for aarch64 (preset arm64), runs
# the whole suite under qemu, compares the aarch64 renders with the x86-64
# build's (preset ci) sample for sample, and makes and checks the arm64
# Debian package.
#
# Tests that start a built program (qorv-render, the arm64 lv2apply) need
# the kernel to hand aarch64 executables to qemu: as root this script
# registers qemu-aarch64 with binfmt_misc (mounting it if need be) when no
# registration is there yet, and a trap removes what it added on every way
# out. The editor's thread tests run on one CPU (see tests/editor).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh arm64

jobs=${QORV_JOBS:-$(nproc)}
binfmt=/proc/sys/fs/binfmt_misc
registered=
mounted=0
cleanup() {
  local rc=$?
  if [ -n "$registered" ] && [ -e "$binfmt/$registered" ]; then
    echo -1 >"$binfmt/$registered" || rc=1
  fi
  if [ "$mounted" = 1 ]; then
    umount "$binfmt" || rc=1
  fi
  exit $rc
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

qemu=$(command -v qemu-aarch64-static)
# The ELF header of an aarch64 executable, as Debian's qemu-user-static
# registers it.
magic='\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
aarch64_registered() {
  grep -l -s -x 'magic 7f454c460201010000000000000000000200b700' "$binfmt"/* |
    while IFS= read -r f; do grep -q -x enabled "$f" && echo "$f"; done | grep -q .
}
if [ "$(id -u)" -eq 0 ]; then
  if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
    mounted=1
  fi
  if ! aarch64_registered; then
    registered=qorv-aarch64-$$
    # F: the kernel opens qemu now, so it is found whatever the caller's root.
    echo ":$registered:M::$magic:$mask:$qemu:F" >"$binfmt/register"
  fi
fi
aarch64_registered || echo "(no binfmt_misc entry for aarch64: the tests that start programs fail)"

# The arm64 lv2apply and lv2info that the LV2 tests drive: lilv-utils is not
# multiarch, so it is unpacked here rather than installed over the amd64 one.
tools=build/arm64-tools
if [ ! -x "$tools/usr/bin/lv2apply" ]; then
  echo "== arm64: lilv-utils:arm64 into $tools"
  rm -rf "$tools" && mkdir -p "$tools/deb"
  (cd "$tools/deb" && apt-get download -q lilv-utils:arm64 >/dev/null)
  dpkg-deb -x "$tools"/deb/lilv-utils_*_arm64.deb "$tools"
fi

# The x86-64 renderer the aarch64 one is compared with.
echo "== arm64: the x86-64 renderer (preset ci)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target qorv-render qorv qorv-lookahead

echo "== arm64: configure and build"
cmake --preset arm64 -DQORV_OTHER_RENDER="$PWD/build/ci/bin/qorv-render" >/dev/null
start=$(date +%s)
cmake --build --preset arm64 -j "$jobs"
echo "(cross build: $(($(date +%s) - start)) s)"

echo "== arm64: tests under qemu"
start=$(date +%s)
# qemu keeps no order between a seq_cst store and a later load on an x86-64
# host: the tests that hang on that order run on one CPU, the rest side by side.
pinned='^EditorThreads\.'
bash scripts/with-xvfb.sh ctest --preset arm64 -j "$jobs" -E "$pinned"
taskset -c 0 bash scripts/with-xvfb.sh ctest --preset arm64 -R "$pinned"
echo "(tests under qemu: $(($(date +%s) - start)) s)"
