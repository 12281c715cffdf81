#!/usr/bin/env bash
# Times the download step's streamed and segmented modes against curl and aria2c on the ~600 MiB
# pack (tools/pack_maker.py; the step accepts only a zip archive) served on loopback by
# tools/file_server.py, unthrottled and at a per-connection cap.
#   bench/download/run.sh [rounds] [rounds when capped]
# Environment: SIZE_MIB (600: the pack's content before compression), RATE_MIB (25), BUILD_DIR
# (build), OUT_BASE (the folder in which a scratch folder for the downloads is made:
# bench/work/download; a tmpfs such as /dev/shm takes the disk out of the comparison), CAPPED=0
# to skip the capped runs.
# Prints the median of each tool and the ratios, streamed/curl also as the median of the ratios
# of runs made back to back; nothing here passes or fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$root/bench/work/download"
build="${BUILD_DIR:-$root/build}"
rounds="${1:-5}"
capped_rounds="${2:-3}"
size_mib="${SIZE_MIB:-600}"
rate="${RATE_MIB:-25}"

for tool in curl aria2c python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
mkdir -p "$work/www"
out_dir=$(mktemp -d "${OUT_BASE:-$work}/download-bench.XXXXXX")
servers=()
cleanup() {
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$out_dir"
}
trap cleanup EXIT
# The default pack is the one the other benchmarks use; another size gets a pack of its own.
if [ "$size_mib" = 600 ]; then pack="$root/bench/work/pack.zip"; else pack="$work/pack-$size_mib.zip"; fi
[ -s "$pack" ] || python3 "$root/tools/pack_maker.py" --out "$pack" --total-mib "$size_mib"
file="$work/www/pack.zip"
rm -f "$file"
ln "$pack" "$file" 2>/dev/null || cp "$pack" "$file"
want=$(stat -c %s "$file")
pack_mib=$(awk -v b="$want" 'BEGIN {printf "%.1f", b / 1048576}')

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target download_bench -j3 >/dev/null
bench="$build/bench/download/download_bench"

# Starts the file server with the given options; its port goes to $port. (Not run in a subshell, so
# the trap above knows every server it has to stop.)
source "$root/tools/file_server.sh"
start_server() {
  start_file_server "$work/www" --max-seconds 3600 "$@"
  servers+=("$file_server_pid")
  port=$file_server_port
}

now() { date +%s.%N; }

# Runs one tool once and prints its wall time in seconds.
run_once() {
  local tool="$1" url="$2" out="$out_dir/run"
  rm -rf "$out" && mkdir -p "$out"
  # Start each run with no dirty pages left by the one before, which would slow its writes.
  sync
  local t0 t1
  t0=$(now)
  case "$tool" in
    streamed | segmented) "$bench" "$tool" "$url" "$out" >"$work/last.txt" ;;
    curl) curl -s -o "$out/pack.zip" "$url" ;;
    aria2c) aria2c -x8 -s8 -q --allow-overwrite=true -d "$out" -o pack.zip "$url" ;;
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

# Runs every tool `n` times, interleaved, and prints the medians. Each mode runs right before
# the tool it is compared with, so each round also gives a ratio of two runs back to back.
measure() {
  local label="$1" url="$2" n="$3"
  local tools=(streamed curl segmented aria2c)
  declare -A times
  local pairs_curl="" pairs_aria=""
  rm -f "$work"/rss.*
  for _ in $(seq 1 "$n"); do
    declare -A round
    for tool in "${tools[@]}"; do
      round[$tool]=$(run_once "$tool" "$url")
      times[$tool]+="${round[$tool]} "
    done
    pairs_curl+="$(awk -v a="${round[streamed]}" -v b="${round[curl]}" 'BEGIN {printf "%.3f", a/b}') "
    pairs_aria+="$(awk -v a="${round[segmented]}" -v b="${round[aria2c]}" 'BEGIN {printf "%.3f", a/b}') "
  done
  echo "== $label ($n rounds, pack of $pack_mib MiB)"
  declare -A med
  for tool in "${tools[@]}"; do
    med[$tool]=$(echo "${times[$tool]}" | tr ' ' '\n' | grep . | median)
    printf '  %-10s median %7.3f s   (%s)\n' "$tool" "${med[$tool]}" "${times[$tool]% }"
  done
  for tool in streamed segmented; do
    printf '  %-10s peak memory %s MiB\n' "$tool" "$(sort -n "$work/rss.$tool" | tail -n 1)"
  done
  awk -v s="${med[streamed]}" -v g="${med[segmented]}" -v c="${med[curl]}" -v a="${med[aria2c]}" \
    'BEGIN {printf "  medians: streamed/curl %.2f   segmented/aria2c %.2f   segmented/curl %.2f\n", s/c, g/a, g/c}'
  printf '  back to back: streamed/curl %.2f (%s)   segmented/aria2c %.2f (%s)\n' \
    "$(echo "$pairs_curl" | tr ' ' '\n' | grep . | median)" "${pairs_curl% }" \
    "$(echo "$pairs_aria" | tr ' ' '\n' | grep . | median)" "${pairs_aria% }"
  MED_SEGMENTED="${med[segmented]}"
}

start_server
plain_port=$port
start_server --rate "$rate"
capped_port=$port
measure "unthrottled" "http://127.0.0.1:$plain_port/pack.zip" "$rounds"
[ "${CAPPED:-1}" = 0 ] && exit 0
measure "capped at $rate MiB/s per connection" "http://127.0.0.1:$capped_port/pack.zip" "$capped_rounds"
segments=$(( $(nproc) < 2 ? 2 : ($(nproc) > 8 ? 8 : $(nproc)) ))
awk -v g="$MED_SEGMENTED" -v size="$pack_mib" -v rate="$rate" -v n="$segments" \
  'BEGIN {ideal = size / (rate * n); printf "  ideal for %d connections %.3f s   segmented/ideal %.2f\n", n, ideal, g / ideal}'
