#!/usr/bin/env bash
# Extraction benchmark: extract_zip_archive against unzip, bsdtar and 7z on the realistic
# 600 MiB pack (plain, ZipCrypto and AES-256 variants), warm cache, fresh target each run.
# Prints the median wall time of each tool and its ratio to ours. Information only: nothing
# here passes or fails.
#
#   bench/extract/run_extract_bench.sh [RUNS]        (default 5; BUILD_DIR defaults to build)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK="$ROOT/bench/work"
BUILD=${BUILD_DIR:-$ROOT/build}
RUNS=${1:-5}
PASSWORD=hunter2
PACK="$WORK/pack.zip"
OUT="$WORK/out"

mkdir -p "$WORK"
if [[ ! -f "$PACK" || ! -f "$WORK/pack.zipcrypto.zip" || ! -f "$WORK/pack.aes256.zip" ]]; then
  echo "building the pack (about 600 MiB, three variants)..." >&2
  /usr/bin/python3 "$ROOT/../shared/tools/make_pack.py" --out "$PACK" --encrypt all \
    --password "$PASSWORD"
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target extract_bench -j3 >/dev/null
BENCH="$BUILD/bench/extract_bench"

have() { command -v "$1" >/dev/null 2>&1; }

# Seconds taken by one run of the command, into a fresh, empty $OUT after the page cache has
# settled (the archive itself stays cached).
time_once() {
  rm -rf "$OUT"
  mkdir -p "$OUT"
  sync
  sleep 1
  local start end
  start=$(date +%s.%N)
  if ! "$@" >/dev/null 2>&1; then
    echo "failed: $*" >&2
    return 1
  fi
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The extracted tree must match the pack's source tree.
verify() {
  rm -rf "$OUT"
  "$BENCH" "$1" "$OUT" --password "$PASSWORD" >/dev/null
  if ! diff -rq -x .perfanchor-stamp.json "$WORK/pack.tree" "$OUT" >/dev/null; then
    echo "extracted tree of $1 differs from $WORK/pack.tree" >&2
    exit 1
  fi
}

bench_archive() {  # title archive
  local title=$1 archive=$2
  verify "$archive"
  local -a labels=()
  local -a commands=()
  labels+=("ours")
  commands+=("$BENCH $archive $OUT --password $PASSWORD")
  labels+=("ours, 1 thread")
  commands+=("$BENCH $archive $OUT --password $PASSWORD --threads 1")
  labels+=("ours, no events")
  commands+=("$BENCH $archive $OUT --password $PASSWORD --no-events")
  if [[ $title == plain ]]; then
    have unzip && labels+=("unzip -q") && commands+=("unzip -q -o $archive -d $OUT")
    have bsdtar && labels+=("bsdtar -xf") && commands+=("bsdtar -xf $archive -C $OUT")
  else
    [[ $title == zipcrypto ]] && have unzip && labels+=("unzip -q -P") &&
      commands+=("unzip -q -o -P $PASSWORD $archive -d $OUT")
    have bsdtar && labels+=("bsdtar --passphrase") &&
      commands+=("bsdtar --passphrase $PASSWORD -xf $archive -C $OUT")
  fi
  have 7z && labels+=("7z x") && commands+=("7z x -y -bd -p$PASSWORD -o$OUT $archive")

  local -A samples=()
  for ((run = 1; run <= RUNS; run++)); do
    for i in "${!labels[@]}"; do
      # shellcheck disable=SC2086
      t=$(time_once ${commands[$i]}) || t=""
      samples[$i]+="$t "
    done
  done

  local ours
  ours=$(echo "${samples[0]}" | median)
  printf '\n%s (%s, median of %d runs)\n' "$title" "$(basename "$archive")" "$RUNS"
  printf '  %-22s %9s %12s\n' tool seconds "vs ours"
  for i in "${!labels[@]}"; do
    local m
    m=$(echo "${samples[$i]}" | median)
    if [[ -z $m ]]; then
      printf '  %-22s %9s\n' "${labels[$i]}" failed
      continue
    fi
    printf '  %-22s %9.3f %11.2fx\n' "${labels[$i]}" "$m" "$(awk -v a="$m" -v b="$ours" 'BEGIN { print a / b }')"
  done
}

echo "machine: $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
bench_archive plain "$PACK"
bench_archive zipcrypto "$WORK/pack.zipcrypto.zip"
bench_archive aes256 "$WORK/pack.aes256.zip"
rm -rf "$OUT"
