# Sourced (bash) by the scripts that serve files on loopback: make run's sample server and the
# benchmarks.
#
# start_file_server FOLDER [file_server.py options...] serves FOLDER with tools/file_server.py in
# the background and returns once it listens, with its process id in `file_server_pid` and its
# port in `file_server_port`. It fails, showing what the server said, when the server does not
# start within 10 s. The server's own output is dropped. Call it in the caller's shell, not in a
# subshell, so the caller has the id to stop the server with.
file_server_script="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/file_server.py"

start_file_server() {
  local root=$1 port_file output
  shift
  port_file=$(mktemp)
  output=$(mktemp)
  rm -f "$port_file"
  python3 "$file_server_script" --root "$root" --port 0 --port-file "$port_file" "$@" \
    >"$output" 2>&1 &
  file_server_pid=$!
  for _ in $(seq 100); do
    [[ -s "$port_file" ]] || ! kill -0 "$file_server_pid" 2>/dev/null && break
    sleep 0.1
  done
  if [[ ! -s "$port_file" ]]; then
    kill "$file_server_pid" 2>/dev/null || true
    echo "the file server for $root did not start:" >&2
    cat "$output" >&2
    rm -f "$port_file" "$output"
    return 1
  fi
  file_server_port=$(<"$port_file")
  rm -f "$port_file" "$output"
}
