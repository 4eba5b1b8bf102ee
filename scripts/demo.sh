#!/usr/bin/env bash
# From a fresh Debian 12 machine to a maximized demo: installs the packages
# the build needs (only when missing), builds the release preset, makes a
# short 5.1 demo file, renders it through the plug-in at 12 dB, prints the
# report and writes the plot. Everything lands in build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build

# The demo needs the plug-in and the renderer, not the test and benchmark
# libraries, so those are left out of this configuration.
cmake --preset release -DQORV_BUILD_TESTS=OFF -DQORV_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target qorv qorv-render qorv-demo-signal

bin=build/release/bin
demo=build/demo
mkdir -p "$demo"
"$bin/qorv-demo-signal" "$demo/demo-5.1.wav"
echo
"$bin/qorv-render" --gain-db 12 --plot "$demo/demo-5.1-12dB.png" \
  "$demo/demo-5.1.wav" "$demo/demo-5.1-12dB.wav"
echo
echo "Rendered: $demo/demo-5.1-12dB.wav"
echo "Plot:     $demo/demo-5.1-12dB.png"
