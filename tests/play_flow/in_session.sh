#!/usr/bin/env bash
# Inside the private session bus: a login keyring of its own, created and unlocked with a fixed
# password (so storing the refresh token never waits for a prompt), then the test.
set -euo pipefail
printf '%s' velk-test-password | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$VELK_TEST_WORK/keyring-daemon.log" 2>&1 &
daemon=$!
secrets_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 100); do
  secrets_owned && break
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.1
done
secrets_owned || { echo "gnome-keyring-daemon did not start" >&2; cat "$VELK_TEST_WORK/keyring-daemon.log" >&2; exit 1; }
status=0
node "$(dirname "$0")/play_flow_test.mjs" || status=$?
kill "$daemon" 2>/dev/null || true
exit "$status"
