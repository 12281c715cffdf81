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

# The project's loopback file server (HEAD, keep-alive, byte ranges), as in the window tests.
source "$here/../tools/file_server.sh"
start_file_server "$www" --max-seconds 86400
server=$file_server_pid
port=$file_server_port
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

export APPDATA="$sample/appdata"
mkdir -p "$APPDATA/.minecraft"
echo "Sample pack on http://127.0.0.1:$port/ (archive password: $password)"
echo "Game folder: $APPDATA/.minecraft; settings: $APPDATA/veltrane/settings.json"
"$program" \
  --version-url "http://127.0.0.1:$port/version.txt" \
  --archive-url "http://127.0.0.1:$port/pack.zip" \
  --minecraft-dir "$APPDATA/.minecraft" \
  "$@"
