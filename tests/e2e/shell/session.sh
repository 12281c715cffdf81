# Sourced by the window-test runners (bash).
# need_tools TOOL...: fails the suite, naming the tools that are missing. `make test` installs
# every one of them (scripts/apt-packages.txt), so a missing tool is a broken set-up, not a
# reason to skip.
need_tools() {
  local missing=() tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "FAILED: these tests need ${missing[*]}, which make test installs" \
      "(scripts/install-deps.sh, scripts/apt-packages.txt)" >&2
    exit 1
  fi
}

# private_session FOLDER: a private home, data, cache, config and runtime folder under FOLDER, so
# runs never share the web view's data or a session, and no accessibility bus.
private_session() {
  local work=$1
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
  export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export NO_AT_BRIDGE=1 GTK_A11Y=none
}
