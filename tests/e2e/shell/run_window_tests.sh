#!/usr/bin/env bash
# Runs the shell's window tests under a virtual X server. Exits 77 (skipped) only when a tool the
# tests need is missing; `make test` installs them (scripts/apt-packages.txt).
set -euo pipefail
app=${1:?usage: run_window_tests.sh <window-test-program>}
here=$(cd "$(dirname "$0")" && pwd)

missing=()
for tool in xvfb-run Xvfb xauth WebKitWebDriver node; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "SKIPPED: the window tests need ${missing[*]} (install the packages of scripts/apt-packages.txt)"
  exit 77
fi

# A private home for the web view's data and a private session, so runs never share state.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 GTK_A11Y=none

exec xvfb-run -a -s "-screen 0 1920x1080x24" node "$here/window_test.mjs" --app "$app" --work "$work"
