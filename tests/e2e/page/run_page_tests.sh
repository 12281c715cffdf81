#!/usr/bin/env bash
# Runs the page end-to-end tests under a virtual X server: builds the sample packs, then drives
# the program through its real page. Fails at once, saying which, when a tool the tests need is
# missing or the page has not been built; `make test` installs the tools and builds the page.
set -euo pipefail
app=${1:?usage: run_page_tests.sh <program> <screenshot folder>}
shots=${2:?usage: run_page_tests.sh <program> <screenshot folder>}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
serve="$root/tools/file_server.py"

source "$root/tests/e2e/shell/session.sh"
need_tools xvfb-run Xvfb xauth WebKitWebDriver node python3 java javac jar zip 7z import
if [[ ! -f "$root/ui/dist/index.html" ]]; then
  echo "FAILED: the page is not built, so the program embeds no real page; make test builds it" \
    "(scripts/build-ui.sh)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The served packs: a plain one and an AES-encrypted copy, one version file for both.
"$root/scripts/sample-pack.sh" "$work/www" --password sample-secret --aes-copy secret.zip >/dev/null
mkdir -p "$shots"
# Each test case gets its own home and settings folders; this is the session they share.
private_session "$work/session"

xvfb-run -a -s "-screen 0 1920x1080x24" node "$here/page_test.mjs" --app "$app" \
  --work "$work" --www "$work/www" --serve "$serve" --shots "$shots"
