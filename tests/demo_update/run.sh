#!/usr/bin/env bash
# The demo of scripts/demo.sh --newer-update goes on across the launcher's own update: the
# updated launcher signs in with the token that a sign-in before an earlier start of the demo
# services left in the demo keyring, and SIGINT ends all of it. Starts a private X server; the
# test starts the demo script in a build folder of its own; all bounded in time, ended and removed
# after; a process of the run still alive then fails it.
#
#   bash tests/demo_update/run.sh PATH/TO/velk-launcher PATH/TO/velk-demo-server DEMO_STATE_DIR
#
# The launcher must be a demo build (VELK_DEMO=ON) and DEMO_STATE_DIR the state folder it trusts;
# the demo services listen on its fixed port.
set -euo pipefail
launcher="$(realpath "$1")"
demo_server="$(realpath "$2")"
demo_state="$(realpath -m "$3")"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/run_guard.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/velk-demo-update-XXXXXX")"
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
export VELK_TEST_WORK="$work" VELK_REPO="$here/../.."

status=0
setsid timeout --kill-after=10 400 node "$here/demo_update_test.mjs" &
session_pid=$!
wait "$session_pid" || status=$?
if [ "$status" -ne 0 ]; then
  for log in demo.log build/demo-server.log; do
    if [ -f "$work/$log" ]; then echo "--- $log (last lines)"; tail -n 30 "$work/$log"; fi
  done
fi
exit "$status"
