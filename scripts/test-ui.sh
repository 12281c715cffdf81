#!/usr/bin/env bash
# Runs the page's unit tests once (Vitest), installing its npm packages first when needed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/ui-deps.sh"
cd "$here/../ui"
npx vitest run
