#!/usr/bin/env bash
# Times extract_zip_archive against unzip, bsdtar and 7z on the realistic ~600 MiB pack (plain,
# ZipCrypto and AES-256 variants, made once by tools/pack_maker.py), warm cache, a fresh
# target folder every run.
#   bench/extract/run.sh [rounds]
# Environment: BUILD_DIR (build).
# Prints the median of each tool and its ratio to ours; nothing here passes or fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$root/bench/work"
build="${BUILD_DIR:-$root/build}"
rounds="${1:-5}"
password=hunter2
pack="$work/pack.zip"
out="$work/extract-out"

mkdir -p "$work"
if [[ ! -f "$pack" || ! -f "$work/pack.zipcrypto.zip" || ! -f "$work/pack.aes256.zip" ]]; then
  echo "building the pack (about 600 MiB, three variants)..." >&2
  python3 "$root/tools/pack_maker.py" --out "$pack" --encrypt all --password "$password"
fi

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target extract_bench -j3 >/dev/null
bench="$build/bench/extract/extract_bench"
trap 'rm -rf "$out"' EXIT

have() { command -v "$1" >/dev/null 2>&1; }

# Seconds taken by one run of the command, into a fresh, empty $out after the page cache has
# settled (the archive itself stays cached).
time_once() {
  rm -rf "$out"
  mkdir -p "$out"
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
  rm -rf "$out"
  "$bench" "$1" "$out" --password "$password" >/dev/null
  if ! diff -rq "$work/pack.tree" "$out" >/dev/null; then
    echo "extracted tree of $1 differs from $work/pack.tree" >&2
    exit 1
  fi
}

bench_archive() {  # title archive
  local title=$1 archive=$2
  verify "$archive"
  local -a labels=()
  local -a commands=()
  labels+=("ours")
  commands+=("$bench $archive $out --password $password")
  labels+=("ours, 1 thread")
  commands+=("$bench $archive $out --password $password --threads 1")
  labels+=("ours, no events")
  commands+=("$bench $archive $out --password $password --no-events")
  if [[ $title == plain ]]; then
    have unzip && labels+=("unzip -q") && commands+=("unzip -q -o $archive -d $out")
    have bsdtar && labels+=("bsdtar -xf") && commands+=("bsdtar -xf $archive -C $out")
  else
    [[ $title == zipcrypto ]] && have unzip && labels+=("unzip -q -P") &&
      commands+=("unzip -q -o -P $password $archive -d $out")
    have bsdtar && labels+=("bsdtar --passphrase") &&
      commands+=("bsdtar --passphrase $password -xf $archive -C $out")
  fi
  have 7z && labels+=("7z x") && commands+=("7z x -y -bd -p$password -o$out $archive")

  local -A samples=()
  for ((run = 1; run <= rounds; run++)); do
    for i in "${!labels[@]}"; do
      # shellcheck disable=SC2086
      t=$(time_once ${commands[$i]}) || t=""
      samples[$i]+="$t "
    done
  done

  local ours
  ours=$(echo "${samples[0]}" | median)
  printf '\n%s (%s, median of %d runs)\n' "$title" "$(basename "$archive")" "$rounds"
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
bench_archive plain "$pack"
bench_archive zipcrypto "$work/pack.zipcrypto.zip"
bench_archive aes256 "$work/pack.aes256.zip"
