#!/usr/bin/env bash
# Builds the page into ui/dist (the files the program embeds), installing its npm packages
# first when they are missing or out of date.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/ui-deps.sh"
cd "$here/../ui"
npm run build
