#!/usr/bin/env bash
# The launcher's memory at the sign-in screen: starts a private X server and session bus (with a
# keyring of its own, as a player's desktop has one), then the program, which starts the demo
# services, the WebKit WebDriver service and the launcher; all bounded in time, ended and removed
# after. Prints figures; it is not a test.
#
#   flock /tmp/velk-demo-port.lock bash bench/memory/run.sh PATH/TO/velk-launcher \
#     PATH/TO/velk-demo-server DEMO_STATE_DIR [--runs N] [--settle SECONDS]
#
# The launcher must be a demo build (VELK_DEMO=ON); the demo services listen on its fixed port.
set -euo pipefail
launcher="$(realpath "$1")"
demo_server="$(realpath "$2")"
demo_state="$(realpath -m "$3")"
shift 3
here="$(cd "$(dirname "$0")" && pwd)"
tests="$here/../../tests"
source "$tests/support/run_guard.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/velk-bench-memory-XXXXXX")"
pids=()
stop() {
  # The session runs in its own process group: the program and all it started; the X server is in `pids`.
  if [ -n "${session_pid:-}" ]; then kill -- "-$session_pid" 2>/dev/null || true; fi
  if ((${#pids[@]})); then kill "${pids[@]}" 2>/dev/null || true; fi
}
remove() { rm -rf "$work"; }
guard_run stop remove

source "$tests/support/window_session.sh"
start_window_session "$work"
# As a player's desktop runs it: WebKit picks its own renderer (the tests force software rendering).
[ -n "${VELK_BENCH_SOFTWARE_RENDERING:-}" ] || unset LIBGL_ALWAYS_SOFTWARE WEBKIT_DISABLE_DMABUF_RENDERER
export VELK_LAUNCHER="$launcher" VELK_DEMO_SERVER="$demo_server" VELK_DEMO_STATE="$demo_state"
export VELK_TEST_WORK="$work"

mkdir -m 700 "$work/keyring"
status=0
setsid timeout --kill-after=10 900 dbus-run-session -- \
  bash "$here/../../scripts/keyring-session.sh" "$work/keyring" node "$here/main.mjs" "$@" &
session_pid=$!
wait "$session_pid" || status=$?
if [ "$status" -ne 0 ] && [ -f "$work/demo-server.log" ]; then
  echo "--- demo services (last lines)"; tail -n 30 "$work/demo-server.log"
fi
exit "$status"
