#!/usr/bin/env bash
# The formats, the editor and the kit reach the engine only
# through the core: none of their files may include an engine header, by any
# path (the source root is on some include paths, so "engine/X.h" would
# compile). Usage: engine-headers.sh SOURCE_DIR
set -euo pipefail
root=$1
mapfile -t headers < <(cd "$root/engine" && ls -- *.h)
pattern=$(printf '%s\n' "${headers[@]}" | sed 's/[.]/[.]/g' | paste -sd '|')
found=0
for dir in vst2 vst3 clap lv2 editor gui; do
  while IFS= read -r line; do
    echo "includes an engine header: $line"
    found=1
  done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]([^\">]*/)?($pattern)[\">]" \
    "$root/$dir" --include='*.h' --include='*.cpp' || true)
done
exit "$found"
