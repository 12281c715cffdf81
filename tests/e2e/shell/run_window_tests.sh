#!/usr/bin/env bash
# Runs the shell's window tests under a virtual X server. Fails at once, naming it, when a tool the
# tests need is missing; `make test` installs them (scripts/apt-packages.txt).
set -euo pipefail
app=${1:?usage: run_window_tests.sh <window-test-program>}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"
need_tools xvfb-run Xvfb xauth WebKitWebDriver node

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
private_session "$work"

xvfb-run -a -s "-screen 0 1920x1080x24" node "$here/window_test.mjs" --app "$app" --work "$work"
