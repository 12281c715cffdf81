#!/usr/bin/env bash
# Times the download step's streamed and segmented modes against curl and aria2c on a ~600 MiB
# file served on loopback by ../shared/tools/serve.py, unthrottled and at a per-connection cap.
#   bench/download/run.sh [rounds] [rounds when capped]
# Environment: SIZE_MIB (600), RATE_MIB (25), BUILD_DIR (build).
# Prints the median of each tool and the ratios; nothing here passes or fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$root/bench/work/download"
build="${BUILD_DIR:-$root/build}"
rounds="${1:-5}"
capped_rounds="${2:-3}"
size_mib="${SIZE_MIB:-600}"
rate="${RATE_MIB:-25}"
serve="$root/../shared/tools/serve.py"

for tool in curl aria2c python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
mkdir -p "$work/www" "$work/out"
file="$work/www/pack.bin"
want=$((size_mib * 1024 * 1024))
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne "$want" ]; then
  echo "generating $size_mib MiB of random data"
  head -c "$want" /dev/urandom >"$file"
fi

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target download_bench -j3 >/dev/null
bench="$build/bench/download/download_bench"

servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work/out"
}
trap cleanup EXIT

# Starts serve.py with the given options and prints its port.
start_server() {
  local port_file="$work/port.$$.$RANDOM"
  rm -f "$port_file"
  python3 "$serve" --root "$work/www" --port 0 --port-file "$port_file" --max-seconds 3600 "$@" \
    >/dev/null 2>&1 &
  servers+=("$!")
  for _ in $(seq 1 100); do
    [ -s "$port_file" ] && break
    sleep 0.1
  done
  cat "$port_file"
  rm -f "$port_file"
}

now() { date +%s.%N; }

# Runs one tool once and prints its wall time in seconds.
run_once() {
  local tool="$1" url="$2" out="$work/out"
  rm -rf "$out" && mkdir -p "$out"
  local t0 t1
  t0=$(now)
  case "$tool" in
    streamed | segmented) "$bench" "$tool" "$url" "$out" >"$work/last.txt" ;;
    curl) curl -s -o "$out/pack.bin" "$url" ;;
    aria2c) aria2c -x8 -s8 -q --allow-overwrite=true -d "$out" -o pack.bin "$url" ;;
  esac
  t1=$(now)
  local got
  got=$(find "$out" -type f -printf '%s\n' | head -n 1)
  [ "$got" = "$want" ] || { echo "$tool: wrong size $got" >&2; exit 1; }
  if [ "$tool" = streamed ] || [ "$tool" = segmented ]; then
    sed -n 's/.*max_rss_mib=\([0-9.]*\).*/\1/p' "$work/last.txt" >>"$work/rss.$tool"
  fi
  echo "$t0 $t1" | awk '{printf "%.3f\n", $2 - $1}'
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }

# Runs every tool `n` times, interleaved, and prints the medians.
measure() {
  local label="$1" url="$2" n="$3"
  local tools=(streamed segmented curl aria2c)
  declare -A times
  rm -f "$work"/rss.*
  for _ in $(seq 1 "$n"); do
    for tool in "${tools[@]}"; do times[$tool]+="$(run_once "$tool" "$url") "; done
  done
  echo "== $label ($n rounds, $size_mib MiB)"
  declare -A med
  for tool in "${tools[@]}"; do
    med[$tool]=$(echo "${times[$tool]}" | tr ' ' '\n' | grep . | median)
    printf '  %-10s median %7.3f s   (%s)\n' "$tool" "${med[$tool]}" "${times[$tool]% }"
  done
  for tool in streamed segmented; do
    printf '  %-10s peak memory %s MiB\n' "$tool" "$(sort -n "$work/rss.$tool" | tail -n 1)"
  done
  awk -v s="${med[streamed]}" -v g="${med[segmented]}" -v c="${med[curl]}" -v a="${med[aria2c]}" \
    'BEGIN {printf "  streamed/curl %.2f   segmented/aria2c %.2f   segmented/curl %.2f\n", s/c, g/a, g/c}'
  MED_SEGMENTED="${med[segmented]}"
}

plain_port=$(start_server)
capped_port=$(start_server --rate "$rate")
measure "unthrottled" "http://127.0.0.1:$plain_port/pack.bin" "$rounds"
measure "capped at $rate MiB/s per connection" "http://127.0.0.1:$capped_port/pack.bin" "$capped_rounds"
segments=$(( $(nproc) < 2 ? 2 : ($(nproc) > 8 ? 8 : $(nproc)) ))
awk -v g="$MED_SEGMENTED" -v size="$size_mib" -v rate="$rate" -v n="$segments" \
  'BEGIN {ideal = size / (rate * n); printf "  ideal for %d connections %.3f s   segmented/ideal %.2f\n", n, ideal, g / ideal}'
