#!/usr/bin/env bash
# Shell benchmark (information only, never pass/fail): start-up of veltrane-setup beside a bare
# WebKitGTK window (exec to the first message from the page), resident memory at idle with the web
# processes, and event throughput to the page (window test program).
#   bench/shell/run.sh [build-dir] [--startup-only]      (build first: make build, or make test)
# SETUP_PROGRAM=<path> measures another build of veltrane-setup (an older one, say) in its place.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build}")
shift $(($# > 0 ? 1 : 0))
app=${SETUP_PROGRAM:-$build/app/veltrane-setup}
bare="$build/bench/shell/bare_webkit_window"
probe="$build/bench/shell/first_message_probe.so"
window_test_app="$build/tests/e2e/shell/veltrane_shell_window_test_app"
for program in "$app" "$bare" "$probe" "$window_test_app"; do
  [[ -e "$program" ]] || { echo "build the program and the tests first ($program is missing)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/../../tests/e2e/shell/session.sh"
private_session "$work"
# The setup program's links point at a closed port on this machine: its page's version fetch
# fails at once, as with no network, and nothing leaves the machine.
mkdir -p "$HOME/.config/veltrane"
printf '{"minecraft_dir": "%s", "modpack_url": "%s", "remote_version_url": "%s"}' \
  "$work/minecraft" "http://127.0.0.1:9/pack.zip" "http://127.0.0.1:9/version.txt" \
  >"$HOME/.config/veltrane/settings.json"
xvfb-run -a -s "-screen 0 1920x1080x24" node "$here/bench_shell.mjs" --app "$app" \
  --bare "$bare" --probe "$probe" --window-test-app "$window_test_app" "$@"
