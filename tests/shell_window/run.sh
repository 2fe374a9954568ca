#!/usr/bin/env bash
# The real launcher window, driven by WebDriver: starts a private X server and session bus,
# the WebKit WebDriver service and the test, all bounded in time, and ends and removes them after;
# a process of the run still alive then fails it.
#
#   bash tests/shell_window/run.sh PATH/TO/velk-launcher
set -euo pipefail
launcher="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/run_guard.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/velk-window-test-XXXXXX")"
pids=()
stop() {
  # The session runs in its own process group: the session bus, the driver, the launcher and its
  # web processes; the X server is in `pids`.
  if [ -n "${session_pid:-}" ]; then kill -- "-$session_pid" 2>/dev/null || true; fi
  if ((${#pids[@]})); then kill "${pids[@]}" 2>/dev/null || true; fi
}
remove() { rm -rf "$work"; }
guard_run stop remove

# A private X server.
source "$here/../support/xvfb.sh"
start_xvfb "$work/xvfb.log"

# The launcher keeps its data (and the page's local storage) in a folder of its own.
export DISPLAY="$display" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VELK_LAUNCHER="$launcher" VELK_TEST_WORK="$work"
# Software rendering only: the machines have no GPU.
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1

setsid timeout --kill-after=10 150 dbus-run-session -- node "$here/window_test.mjs" &
session_pid=$!
status=0
wait "$session_pid" || status=$?
exit "$status"
