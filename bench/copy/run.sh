#!/bin/sh
# Builds a realistic pack tree (once) and times the copy step against cp -r on it.
#   bench/copy/run.sh [rounds]
# The tree and the scratch copies live in bench/work/, which git ignores.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$root/bench/work"
build="${BUILD_DIR:-$root/build}"
mkdir -p "$work"
# The generator reuses a tree it made before with the same seed and size.
python3 "$root/tools/pack_maker.py" --out "$work/pack.zip" --no-plain
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target copy_bench -j3 >/dev/null
"$build/bench/copy/copy_bench" "$work/pack.tree" "$work/copy" "${1:-7}"
