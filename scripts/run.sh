#!/usr/bin/env bash
# Sets up, builds the demo build of the launcher and starts it on the demo services: the
# loopback API server, download mirror, game files and update record of tools/demo-server
# (under a virtual display when there is no display, and in a D-Bus session of its own with a
# private keyring when there is no Secret Service). Ctrl-C ends all of it but a running game,
# which outlives the launcher as it always does and ends by itself.
#
#   scripts/run.sh                 the demo
#   scripts/run.sh --newer-update  the demo server also publishes a newer launcher (a copy of
#                                  this build), so the launcher updates itself once
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

server_args=()
for arg in "$@"; do
  case "$arg" in
    --newer-update) server_args+=(--newer-update) ;;
    *) echo "usage: scripts/run.sh [--newer-update]" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF -DVELK_DEMO=ON
cmake --build "$build" -j "$(nproc)"

cat <<TEXT

Built in $build (demo build: API https://127.0.0.1:47443, demo CA trusted):
  src/launcher/velk-launcher        the launcher
  tools/demo-server/velk-demo-server the demo services (state in $build/demo)
  tools/velk-cli/velk-cli           runs one launcher command headless, e.g.
                                    $build/tools/velk-cli/velk-cli bootstrap_launcher
                                    (with --ca-file $build/demo/tls/ca.pem to reach the demo)
  tools/velk-sign/velk-sign         signs profile manifests and checks Ed25519 signatures
Development key (embedded as keyId "velk-dev-key"): $build/dev-keys/velk-dev-key.pem

TEXT

launcher="$build/src/launcher/velk-launcher"
server_log="$build/demo-server.log"
if ((${#server_args[@]})); then
  # The update must be another file than the running launcher, which it replaces.
  cp "$launcher" "$build/velk-launcher-update"
  server_args+=(--update-binary "$build/velk-launcher-update")
fi

# Each child leads its own process group, so one signal ends it with everything it started.
server_pid=""
launcher_pid=""
xvfb_pid=""
stop_all() {
  trap - INT TERM EXIT
  for pid in $launcher_pid $server_pid; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  # The X server shares this script's process group.
  if [ -n "$xvfb_pid" ]; then kill -TERM "$xvfb_pid" 2>/dev/null || true; fi
  for pid in $launcher_pid $server_pid $xvfb_pid; do
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  done
}
trap 'stop_all; exit 130' INT TERM
trap stop_all EXIT

setsid "$build/tools/demo-server/velk-demo-server" "${server_args[@]}" >"$server_log" 2>&1 &
server_pid=$!
echo "Starting the demo services (log: $server_log; the first start packs the JDK)…"
until grep -q '^velk-demo-server: ready$' "$server_log" 2>/dev/null; do
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "The demo server did not start:" >&2
    cat "$server_log" >&2
    exit 1
  fi
  sleep 0.2
done
# The origin, the CA and the demo accounts, as the server printed them.
sed -n '/^velk-demo-server: origin /,/^velk-demo-server: ready$/p' "$server_log" | grep -v ': ready$'
echo

# Sign-in keeps the refresh token in the Secret Service: the desktop's own where its session bus
# has one (running or startable); otherwise a D-Bus session of the launcher's own.
# Under the virtual display a keyring prompt would wait on a screen nobody sees.
desktop_secret_service() {
  [ -z "$xvfb_pid" ] || return 1
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ] || return 1
  local ask=(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus)
  "${ask[@]}" org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' ||
    "${ask[@]}" org.freedesktop.DBus.ListActivatableNames 2>/dev/null | grep -q '"org.freedesktop.secrets"'
}

launch=("$launcher")
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  source tests/support/xvfb.sh
  pids=()
  start_xvfb "$build/xvfb.log"
  xvfb_pid="${pids[0]}"
  export DISPLAY="$display"
  echo "No display found: the launcher runs on the virtual X display $display (Xvfb)."
  echo "  To see it: DISPLAY=$display import -window root velk-screen.png (a screenshot), or run"
  echo "  scripts/run.sh on a desktop, or over ssh -X, for a real window."
fi
if desktop_secret_service; then
  echo "Sign-in uses the desktop's Secret Service."
else
  # A keyring of the demo's own, created and unlocked with a fixed password, so storing the
  # refresh token never waits for a prompt.
  echo "No Secret Service on a session bus: the launcher runs in a D-Bus session of its own with a private, unlocked demo keyring ($build/demo-keyring)."
  mkdir -p -m 700 "$build/demo-keyring"
  launch=(dbus-run-session -- bash scripts/keyring-session.sh "$build/demo-keyring" "$launcher")
fi
setsid "${launch[@]}" &
launcher_pid=$!
echo "The launcher is running (Ctrl-C ends it and the demo services)."
status=0
wait "$launcher_pid" || status=$?
launcher_pid=""
exit "$status"
