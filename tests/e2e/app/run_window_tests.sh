#!/usr/bin/env bash
# Runs the program's window tests under a virtual X server. Fails at once, naming it, when a tool
# the tests need is missing; `make test` installs them (scripts/apt-packages.txt).
set -euo pipefail
app=${1:?usage: run_window_tests.sh <program>}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
serve="$root/tools/file_server.py"
source "$here/../shell/session.sh"
need_tools xvfb-run Xvfb xauth WebKitWebDriver node python3 java javac jar zip

# Besides the private session, private settings and program folders, so runs never touch the
# user's.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
private_session "$work"
export APPDATA="$work/appdata" LOCALAPPDATA="$work/local" ProgramFiles="$work/pf"
mkdir -p "$APPDATA" "$LOCALAPPDATA" "$work/tmp"
# In a sanitizer build the tests check how the program exits; the leak checker leaves out what the
# system's libraries keep to the end (tests/lsan.supp).
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The sample pack that the install tests download from a loopback file server.
"$root/scripts/sample-pack.sh" "$work/www" >/dev/null

env "ProgramFiles(x86)=$work/pf86" xvfb-run -a -s "-screen 0 1920x1080x24" node "$here/window_test.mjs" --app "$app" --work "$work" \
  --www "$work/www" --serve "$serve"
