#!/usr/bin/env bash
# Development only: builds the page, injects the shell stand-in and serves it on 127.0.0.1,
# then takes headless Chromium screenshots of the given paths (light and dark).
#   ui/dev/preview.sh OUT_DIR [PATH_WITH_QUERY...]
# WINDOW=W,H sets the window size, BUDGET_MS the virtual time before each shot. Motion is
# reduced so that every shot shows the settled page.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?output folder}"; shift
paths=("$@"); [[ ${#paths[@]} -gt 0 ]] || paths=("/welcome")
mkdir -p "$out"
site="$(mktemp -d)"
(cd "$here/.." && npm run build >/dev/null)
cp -r "$here/../dist/." "$site/"
cp "$here/shell-stub.js" "$site/shell-stub.js"
sed -i 's|<title>veltrane</title>|<title>veltrane</title>\n    <script src="/shell-stub.js"></script>|' "$site/index.html"
port=8765
python3 "$here/serve_preview.py" "$site" "$port" &
server=$!
trap 'kill "$server"; rm -rf "$site"' EXIT
sleep 0.5
ua_windows="Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)"
n=0
for path in "${paths[@]}"; do
  for theme in light dark; do
    n=$((n + 1))
    sep="?"; [[ "$path" == *"?"* ]] && sep="&"
    profile="$(mktemp -d)"
    ua=()
    [[ "$path" == *"win=1"* ]] && ua=(--user-agent="$ua_windows")
    # The system's colour scheme follows the shot too, for pages shown before the settings load.
    [[ "$theme" == dark ]] && ua+=(--force-dark-mode)
    chromium --headless --no-sandbox --disable-gpu --disable-background-networking \
      --user-data-dir="$profile" --hide-scrollbars --virtual-time-budget="${BUDGET_MS:-5000}" "${ua[@]}" \
      --screenshot="$out/shot-$n-$theme.png" --window-size="${WINDOW:-1100,760}" --force-prefers-reduced-motion \
      "http://127.0.0.1:$port$path${sep}theme=$theme" >/dev/null 2>&1 || true
    rm -rf "$profile"
    echo "$out/shot-$n-$theme.png  $path"
  done
done
