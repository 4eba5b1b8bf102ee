#!/usr/bin/env bash
# Sets up and builds the plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
echo "Built: build/release/bin/qorv.so"
