#!/usr/bin/env bash
# A launcher update that arrives during play, in the real launcher window against the demo
# services, driven by WebDriver: starts a private X server and session bus (with a keyring of its
# own for the sign-in), then the test, which starts the demo services and the WebKit WebDriver
# service itself; all bounded in time, ended and removed after; a process of the run still alive
# then fails it.
#
#   bash tests/update_during_play/run.sh PATH/TO/velk-launcher PATH/TO/velk-demo-server DEMO_STATE_DIR
#
# The launcher must be a demo build (VELK_DEMO=ON): it trusts the CA in DEMO_STATE_DIR and talks
# to the demo origin. The test runs a copy of it from a folder of its own, which the update replaces.
set -euo pipefail
launcher="$(realpath "$1")"
demo_server="$(realpath "$2")"
demo_state="$(realpath -m "$3")"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/run_guard.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/velk-update-during-play-XXXXXX")"
pids=()
stop() {
  # The session runs in its own process group: the session bus, the keyring, the demo services,
  # the driver, the launcher; the X server is in `pids`. The launchers of the update run in
  # sessions of their own, which the test ends itself.
  if [ -n "${session_pid:-}" ]; then kill -- "-$session_pid" 2>/dev/null || true; fi
  if ((${#pids[@]})); then kill "${pids[@]}" 2>/dev/null || true; fi
}
remove() { rm -rf "$work"; }
guard_run stop remove

source "$here/../support/window_session.sh"
start_window_session "$work"
export VELK_LAUNCHER="$launcher" VELK_DEMO_SERVER="$demo_server" VELK_DEMO_STATE="$demo_state"
export VELK_TEST_WORK="$work"

status=0
mkdir -m 700 "$work/keyring"
setsid timeout --kill-after=10 420 dbus-run-session -- \
  bash "$here/../../scripts/keyring-session.sh" "$work/keyring" node "$here/update_during_play_test.mjs" &
session_pid=$!
wait "$session_pid" || status=$?
if [ "$status" -ne 0 ]; then
  for log in demo-server.log; do
    if [ -f "$work/$log" ]; then echo "--- $log (last lines)"; tail -n 30 "$work/$log"; fi
  done
fi
exit "$status"
