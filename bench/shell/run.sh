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
source "$here/../../tests/e2e/shell/session.sh"
private_session "$work"
exec xvfb-run -a -s "-screen 0 1920x1080x24" node "$here/bench_shell.mjs" --app "$(realpath "$app")"
