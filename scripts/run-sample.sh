#!/usr/bin/env bash
# Starts the program against a sample pack served on 127.0.0.1 (no other network):
#
#   scripts/run-sample.sh <build folder> [program arguments...]
#
# Builds the sample pack once into <build folder>/sample/www (see sample-pack.sh), serves it in
# the background, and starts <build folder>/app/veltrane-setup with the version and archive links
# pointing at that server and the game folder <build folder>/sample/appdata/.minecraft. The
# program's settings file goes to <build folder>/sample/appdata, so the user's own settings stay
# as they are. The server stops when the program exits.
set -euo pipefail
build=${1:?usage: run-sample.sh <build folder> [program arguments...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
program="$build/app/veltrane-setup"
sample="$build/sample"
www="$sample/www"
password=veltrane-sample

if [[ ! -f "$www/pack.zip" || "$here/sample-pack.sh" -nt "$www/pack.zip" ]]; then
  "$here/sample-pack.sh" "$www" --aes --password "$password" >/dev/null
fi

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
serve="$here/../../shared/tools/serve.py"
if [[ -f "$serve" ]]; then
  python3 "$serve" --root "$www" --port "$port" --max-seconds 86400 &
else
  python3 -m http.server --bind 127.0.0.1 --directory "$www" "$port" >/dev/null 2>&1 &
fi
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2).close()" \
    2>/dev/null && break
  sleep 0.1
done

export APPDATA="$sample/appdata"
mkdir -p "$APPDATA/.minecraft"
echo "Sample pack on http://127.0.0.1:$port/ (archive password: $password)"
echo "Game folder: $APPDATA/.minecraft; settings: $APPDATA/veltrane/settings.json"
"$program" \
  --version-url "http://127.0.0.1:$port/version.txt" \
  --archive-url "http://127.0.0.1:$port/pack.zip" \
  --minecraft-dir "$APPDATA/.minecraft" \
  "$@"
