#!/usr/bin/env bash
# Runs the program's window tests under a virtual X server. Exits 77 (skipped) only when a tool
# the tests need is missing; `make test` installs them (scripts/apt-packages.txt).
set -euo pipefail
app=${1:?usage: run_window_tests.sh <program>}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../shell/session.sh"
need_tools xvfb-run Xvfb xauth WebKitWebDriver node

# Besides the private session, private settings and program folders, so runs never touch the
# user's.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
private_session "$work"
export APPDATA="$work/appdata" LOCALAPPDATA="$work/local" ProgramFiles="$work/pf"
mkdir -p "$APPDATA" "$LOCALAPPDATA"

exec env "ProgramFiles(x86)=$work/pf86" xvfb-run -a -s "-screen 0 1920x1080x24" node "$here/window_test.mjs" --app "$app" --work "$work"
