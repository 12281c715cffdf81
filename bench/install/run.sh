#!/usr/bin/env bash
# Times a whole install (run_operation: version check, segmented download, extraction, backup,
# copy, options, marker, cleanup) against what a user could chain by hand:
#   naive  curl -o pack.zip URL && unzip -q pack.zip -d ex && cp -r ex/<pack folders> game/
#   best   aria2c -x8 -s8 -o pack.zip URL && 7z x -oex pack.zip && cp -r ex/<pack folders> game/
# The ~600 MiB pack and its version file are served on loopback by tools/file_server.py,
# once unthrottled and once with a per-connection rate cap. Every round starts from a fresh game
# folder that holds an older install. Step delays and the Forge installer are off.
#   bench/install/run.sh [rounds] [rounds when capped] [naive rounds when capped]
# Environment: RATE_MIB (25), BUILD_DIR (build).
# Prints the medians, the engine's own per-step medians and the ratios; nothing passes or fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$root/bench/work"
here="$work/install"
build="${BUILD_DIR:-$root/build}"
rounds="${1:-5}"
capped_rounds="${2:-3}"
naive_capped_rounds="${3:-2}"
rate="${RATE_MIB:-25}"
tools_dir="$root/tools"

for tool in curl unzip aria2c 7z python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

# The pack (plain zip; the engine opens it with any password) and its tree, made once.
mkdir -p "$work"
if [ ! -s "$work/pack.zip" ] || [ ! -d "$work/pack.tree" ]; then
  python3 "$tools_dir/pack_maker.py" --out "$work/pack.zip"
fi
tree="$work/pack.tree"

rm -rf "$here/tmp" "$here/game"
mkdir -p "$here/www" "$here/tmp"
ln -f "$work/pack.zip" "$here/www/pack.zip" 2>/dev/null || cp "$work/pack.zip" "$here/www/pack.zip"
echo "1.4.2" >"$here/www/version.txt"

# The older install every round starts from: last version's mods under other names, the same
# config files, a world, the user's options and the marker of version 1.3.0.
old="$here/old-install"
if [ ! -f "$old/veltraneversion.qvtx" ]; then
  rm -rf "$old"
  mkdir -p "$old/mods" "$old/saves/World"
  i=0
  for jar in "$tree"/mods/*; do
    i=$((i + 1))
    [ "$i" -le 40 ] || break
    cp "$jar" "$old/mods/old-$(basename "$jar")"
  done
  cp -r "$tree/config" "$tree/kubejs" "$old/"
  echo "user options" >"$old/options.txt"
  echo "world" >"$old/saves/World/level.dat"
  echo "1.3.0" >"$old/veltraneversion.qvtx"
fi

# What the pack puts into the game folder: "path size" of every file, to check each result.
pack_items=()
for name in mods resourcepacks shaderpacks config emotes kubejs options.txt servers.dat; do
  [ -e "$tree/$name" ] && pack_items+=("$name")
done
(cd "$tree" && find "${pack_items[@]}" -type f -printf '%p %s\n' | LC_ALL=C sort) >"$here/expected.txt"

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target install_bench -j3 >/dev/null
bench="$build/bench/install/install_bench"

servers=()
cleanup() {
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$here/tmp" "$here/game"
}
trap cleanup EXIT

# Starts the file server with the given options; its port goes to $port. (Not run in a subshell, so
# the trap above knows every server it has to stop.)
source "$tools_dir/file_server.sh"
start_server() {
  start_file_server "$here/www" --max-seconds 7200 "$@"
  servers+=("$file_server_pid")
  port=$file_server_port
}

now() { date +%s.%N; }

# Copies the pack's folders and files from an extracted folder into the game folder.
copy_pack() {
  local from="$1" game="$2" items=()
  for name in "${pack_items[@]}"; do items+=("$from/$name"); done
  cp -r "${items[@]}" "$game/"
}

# Runs one contestant once from a fresh game folder and prints its wall time in seconds.
run_once() {
  local tool="$1" base="$2" game="$here/game" scratch="$here/tmp/tools" ta tb
  rm -rf "$game" "$here/tmp"/* && mkdir -p "$scratch"
  cp -r "$old" "$game"
  sync
  local t0 t1
  t0=$(now)
  case "$tool" in
    engine)
      TMPDIR="$here/tmp" "$bench" "$game" "$base/pack.zip" "$base/version.txt" \
        --timeline "$here/timeline.txt" >"$here/last.txt"
      ;;
    naive)
      curl -s -f -o "$scratch/pack.zip" "$base/pack.zip" && ta=$(now) &&
        unzip -q "$scratch/pack.zip" -d "$scratch/ex" && tb=$(now) &&
        copy_pack "$scratch/ex" "$game"
      ;;
    best)
      aria2c -x8 -s8 -q --allow-overwrite=true -d "$scratch" -o pack.zip "$base/pack.zip" &&
        ta=$(now) && 7z x -y -bso0 -bsp0 -o"$scratch/ex" "$scratch/pack.zip" && tb=$(now) &&
        copy_pack "$scratch/ex" "$game"
      ;;
  esac
  t1=$(now)
  if [ "$tool" != engine ]; then
    echo "$t0 $ta $tb $t1" |
      awk '{printf "download=%.3f unzip=%.3f copy=%.3f\n", $2 - $1, $3 - $2, $4 - $3}' \
        >>"$here/phases.$tool.txt"
  fi
  # Every file of the pack must be in the game folder with its size.
  local missing
  missing=$( (cd "$game" && find . -type f -printf '%P %s\n' | LC_ALL=C sort) |
    LC_ALL=C comm -23 "$here/expected.txt" - | wc -l)
  [ "$missing" -eq 0 ] || { echo "$tool: $missing pack files missing or wrong" >&2; exit 1; }
  if [ "$tool" = engine ]; then
    [ "$(cat "$game/veltraneversion.qvtx")" = "1.4.2" ] || { echo "engine: no marker" >&2; exit 1; }
    cat "$here/last.txt" >>"$here/steps.txt"
    cp "$here/timeline.txt" "$here/timeline.$TAG.txt"
  fi
  echo "$t0 $t1" | awk '{printf "%.3f\n", $2 - $1}'
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }

step_names=("" "version" "download" "extract" "java" "backup" "copy" "forge" "options" "marker"
  "cleanup")

# The median of field `key` over the "key=value" lines of a file.
median_of() { grep -o "$2=[0-9.]*" "$1" | cut -d= -f2 | median; }

# The engine's per-step medians from the lines install_bench printed this measure, and the
# medians of the chained tools' three phases.
print_steps() {
  local line="  engine steps:"
  for i in $(seq 1 10); do line+=" ${step_names[$i]} $(median_of "$here/steps.txt" "s$i")"; done
  echo "$line"
  local before_cleanup
  before_cleanup=$(awk '{for (i = 1; i <= NF; i++) {split($i, kv, "="); v[kv[1]] = kv[2]}
    print v["total"] - v["s10"]}' "$here/steps.txt" | median)
  echo "  engine without its cleanup step: median $before_cleanup s"
  echo "  engine peak memory $(grep -o 'rss_mib=[0-9.]*' "$here/steps.txt" | cut -d= -f2 | sort -n | tail -n 1) MiB"
  for tool in best naive; do
    printf '  %-7s phases: download %s unzip %s copy %s\n' "$tool" \
      "$(median_of "$here/phases.$tool.txt" download)" "$(median_of "$here/phases.$tool.txt" unzip)" \
      "$(median_of "$here/phases.$tool.txt" copy)"
  done
}

# Runs the contestants interleaved, `n` rounds (the naive pipeline `naive_n`), prints medians.
measure() {
  local tag="$1" label="$2" base="$3" n="$4" naive_n="$5"
  TAG="$tag"
  declare -A times
  rm -f "$here/steps.txt" "$here"/phases.*.txt
  local load_before
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  for r in $(seq 1 "$n"); do
    for tool in engine best naive; do
      [ "$tool" = naive ] && [ "$r" -gt "$naive_n" ] && continue
      times[$tool]+="$(run_once "$tool" "$base") "
    done
  done
  echo "== $label ($n rounds, naive $naive_n; load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg))"
  declare -A med
  for tool in engine best naive; do
    med[$tool]=$(echo "${times[$tool]}" | tr ' ' '\n' | grep . | median)
    printf '  %-7s median %7.3f s   (%s)\n' "$tool" "${med[$tool]}" "${times[$tool]% }"
  done
  print_steps
  awk -v e="${med[engine]}" -v b="${med[best]}" -v n="${med[naive]}" \
    'BEGIN {printf "  engine/best %.2f   engine/naive %.2f   naive/engine %.1fx faster\n", e/b, e/n, n/e}'
}

echo "pack $(du -m "$work/pack.zip" | cut -f1) MiB zipped, $(du -sm "$tree" | cut -f1) MiB unpacked; $(nproc) cores"
start_server
plain_port=$port
start_server --rate "$rate"
capped_port=$port
measure unthrottled "unthrottled" "http://127.0.0.1:$plain_port" "$rounds" "$rounds"
measure capped "capped at $rate MiB per second per connection" "http://127.0.0.1:$capped_port" \
  "$capped_rounds" "$naive_capped_rounds"
echo "  timelines of the last engine rounds: bench/work/install/timeline.*.txt"
