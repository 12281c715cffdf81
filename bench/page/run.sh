#!/usr/bin/env bash
# Page benchmark (information only, never pass/fail): the page script's size as built and
# compressed, then whole installs of the ~600 MiB pack through the real page, driven like a user,
# measuring how the page keeps up while progress events stream in (see bench_page.mjs).
#   bench/page/run.sh [rounds]       (build first: make build, or make test)
# Environment: BUILD_DIR (build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/bench/page"
build="${BUILD_DIR:-$root/build}"
rounds="${1:-3}"
work="$root/bench/work"
tools_dir="$root/tools"
app="$build/tests/e2e/page/veltrane_setup_page_test_app"

[[ -x "$app" ]] || { echo "build the page test program first ($app): make build" >&2; exit 1; }
[[ -f "$root/ui/dist/index.html" ]] || { echo "build the page first: make ui" >&2; exit 1; }

# The sizes as built, gzip -9, and Brotli as embedded in the program (from the build's asset table).
table="$build/shell/veltrane_front_end_table.cpp"
echo "page assets (bytes):"
printf '  %-32s %9s %9s %9s\n' file size gzip-9 embedded
for file in "$root"/ui/dist/assets/*.js "$root"/ui/dist/assets/*.css; do
  name=$(basename "$file")
  embedded=$(grep -o "\"/assets/$name\", kAsset[0-9]*, [0-9]*" "$table" 2>/dev/null | awk '{print $3}')
  printf '  %-32s %9d %9d %9s\n' "$name" "$(stat -c %s "$file")" "$(gzip -9 -c "$file" | wc -c)" "${embedded:--}"
done
echo

# The pack (plain zip) is shared with the other benchmarks and made once.
mkdir -p "$work"
if [[ ! -s "$work/pack.zip" ]]; then
  python3 "$tools_dir/pack_maker.py" --out "$work/pack.zip"
fi
run="$work/page"
rm -rf "$run"
mkdir -p "$run/www"
trap 'rm -rf "$run"' EXIT
ln -f "$work/pack.zip" "$run/www/pack.zip" 2>/dev/null || cp "$work/pack.zip" "$run/www/pack.zip"
echo "1.4.2" >"$run/www/version.txt"

source "$root/tests/e2e/shell/session.sh"
private_session "$run/session"
xvfb-run -a -s "-screen 0 1920x1080x24" node "$here/bench_page.mjs" --app "$(realpath "$app")" \
  --work "$run" --www "$run/www" --serve "$tools_dir/file_server.py" --rounds "$rounds"
