#!/usr/bin/env bash
# The whole play flow in the real launcher window against the demo services, driven by
# WebDriver: starts a private X server and session bus, then the test, which starts the demo
# services and the WebKit WebDriver service itself; all bounded in time, ended and removed after;
# a process of the run still alive then fails it.
#
#   bash tests/play_flow/run.sh PATH/TO/velk-launcher PATH/TO/velk-demo-server DEMO_STATE_DIR
#
# The launcher must be a demo build (VELK_DEMO=ON): it trusts the CA in DEMO_STATE_DIR and talks
# to the demo origin. Screenshots go to $VELK_ARTIFACTS (default ./play-flow-artifacts).
set -euo pipefail
launcher="$(realpath "$1")"
demo_server="$(realpath "$2")"
demo_state="$(realpath -m "$3")"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/run_guard.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/velk-play-flow-XXXXXX")"
artifacts="$(realpath -m "${VELK_ARTIFACTS:-$PWD/play-flow-artifacts}")"
mkdir -p "$artifacts"
pids=()
stop() {
  # The session runs in its own process group: the session bus, the keyring, the demo services,
  # the driver, the launcher; the X server is in `pids`.
  if [ -n "${session_pid:-}" ]; then kill -- "-$session_pid" 2>/dev/null || true; fi
  if ((${#pids[@]})); then kill "${pids[@]}" 2>/dev/null || true; fi
}
remove() { rm -rf "$work"; }
guard_run stop remove

# A private X server; the launcher keeps its data (profiles, runtimes, the page's local storage,
# the keyring) in a folder of its own.
source "$here/../support/window_session.sh"
start_window_session "$work"
export VELK_LAUNCHER="$launcher" VELK_DEMO_SERVER="$demo_server" VELK_DEMO_STATE="$demo_state"
export VELK_TEST_WORK="$work" VELK_ARTIFACTS="$artifacts"

status=0
# Inside the private session bus: a login keyring of its own, created and unlocked with a fixed
# password (so storing the refresh token never waits for a prompt), then the test.
mkdir -m 700 "$work/keyring"
setsid timeout --kill-after=10 900 dbus-run-session -- \
  bash "$here/../../scripts/keyring-session.sh" "$work/keyring" node "$here/play_flow_test.mjs" &
session_pid=$!
wait "$session_pid" || status=$?
if [ "$status" -ne 0 ] && [ -f "$work/demo-server.log" ]; then
  echo "--- demo services (last lines)"; tail -n 30 "$work/demo-server.log"
fi
exit "$status"
