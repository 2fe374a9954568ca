#!/usr/bin/env bash
# The real launcher updates itself against the demo services: check, download, swap, clean-up
# start, on a file system that refuses hard links (a preloaded library). Starts a private X
# server and session bus, then the test, which starts the demo services itself; all bounded in
# time and removed after.
#
#   bash tests/self_update/run.sh PATH/TO/velk-launcher PATH/TO/velk-demo-server DEMO_STATE_DIR \
#     PATH/TO/refuse_link.so
#
# The launcher must be a demo build (VELK_DEMO=ON); the demo services listen on its fixed port.
set -euo pipefail
launcher="$(realpath "$1")"
demo_server="$(realpath "$2")"
demo_state="$(realpath -m "$3")"
refuse_link="$(realpath "$4")"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/run_guard.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/velk-self-update-XXXXXX")"
pids=()
stop() {
  # The session runs in its own process group: the test and all it started; the X server is in `pids`.
  if [ -n "${session_pid:-}" ]; then kill -- "-$session_pid" 2>/dev/null || true; fi
  if ((${#pids[@]})); then kill "${pids[@]}" 2>/dev/null || true; fi
}
remove() { rm -rf "$work"; }
guard_run stop remove

source "$here/../support/window_session.sh"
start_window_session "$work"
export VELK_LAUNCHER="$launcher" VELK_DEMO_SERVER="$demo_server" VELK_DEMO_STATE="$demo_state"
export VELK_REFUSE_LINK="$refuse_link" VELK_TEST_WORK="$work"

status=0
setsid timeout --kill-after=10 400 dbus-run-session -- node "$here/self_update_test.mjs" &
session_pid=$!
wait "$session_pid" || status=$?
if [ "$status" -ne 0 ]; then
  for log in demo-server.log launcher.log; do
    if [ -f "$work/$log" ]; then echo "--- $log (last lines)"; tail -n 30 "$work/$log"; fi
  done
fi
exit "$status"
