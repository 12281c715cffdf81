#!/usr/bin/env bash
# Shell benchmark (information only, never pass/fail): start-up to the page's first frame,
# resident memory at idle with the web processes, and event throughput to the page.
#   bench/shell/run.sh [build-dir]       (build the tests first: make test, or cmake --build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
app="$build/tests/e2e/shell/veltrane_shell_window_test_app"
[[ -x "$app" ]] || { echo "build the window test program first ($app)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 GTK_A11Y=none
exec xvfb-run -a -s "-screen 0 1920x1080x24" node "$here/bench_shell.mjs" --app "$(realpath "$app")"
