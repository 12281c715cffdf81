#!/bin/sh
# Runs the fuzz targets, each for SECONDS on its committed seed corpus, and prints a line of
# figures per target. Fails when a target crashes (the input is kept under the build folder).
#
#   fuzz/run.sh SECONDS [TARGET...]     targets by topic: settings_file zip_extract ...
#
# The targets must be built (make fuzz-build). FUZZ_BUILD_DIR names the build folder
# (build-fuzz). Inputs that found new paths are kept in $FUZZ_BUILD_DIR/fuzz-corpus/<topic>
# for later runs; the committed seeds under fuzz/corpus/ are only read.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift

here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-$here/../build-fuzz}
build=$(cd "$build" && pwd)

if [ $# -eq 0 ]; then
  set -- $(ls "$here"/*_fuzz.cpp | sed 's|.*/||; s|_fuzz\.cpp$||')
fi

scratch="$build/fuzz-tmp"
rm -rf "$scratch"
mkdir -p "$scratch"

failed=""
printf '%-22s %10s %12s %8s %8s  %s\n' target exec/s executions new rss_mb result
for topic in "$@"; do
  program="$build/fuzz/fuzz_$topic"
  if [ ! -x "$program" ]; then
    echo "$topic: $program is not built" >&2
    failed="$failed $topic"
    continue
  fi
  corpus="$build/fuzz-corpus/$topic"
  artifacts="$build/fuzz-artifacts/$topic"
  log="$build/fuzz-logs/$topic.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  set +e
  TMPDIR="$scratch" "$program" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 \
    -rss_limit_mb=2048 -artifact_prefix="$artifacts/" "$corpus" "$here/corpus/$topic" \
    >"$log" 2>&1
  status=$?
  set -e
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
  if [ $status -eq 0 ]; then result=ok; else result="CRASH (exit $status, see $log)"; fi
  printf '%-22s %10s %12s %8s %8s  %s\n' "$topic" "$(stat average_exec_per_sec)" \
    "$(stat number_of_executed_units)" "$(stat new_units_added)" "$(stat peak_rss_mb)" "$result"
  if [ $status -ne 0 ]; then
    failed="$failed $topic"
    grep -E 'ERROR|fuzz check failed|SUMMARY|Test unit written' "$log" | head -n 20 >&2 || true
  fi
done
rm -rf "$scratch"

if [ -n "$failed" ]; then
  echo "fuzzing failed:$failed" >&2
  exit 1
fi
