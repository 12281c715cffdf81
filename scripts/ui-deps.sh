#!/usr/bin/env bash
# Installs the page's npm packages (ui/node_modules) with `npm ci` when they are missing or
# package-lock.json changed since the last install. Needs node 20 and npm.
set -euo pipefail
ui="$(cd "$(dirname "$0")/../ui" && pwd)"
stamp="$ui/node_modules/.lock-sha256"
want=$(sha256sum "$ui/package-lock.json" | cut -d' ' -f1)

if [[ -d "$ui/node_modules" && -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
  exit 0
fi
(cd "$ui" && npm ci --no-audit --no-fund)
echo "$want" > "$stamp"
