#!/usr/bin/env bash
# Inside a D-Bus session of its own (dbus-run-session): starts a gnome-keyring whose files live in
# KEYRING_DIR, created and unlocked with the password in VELK_DEMO_KEYRING_PASSWORD (by default the
# demo's fixed one: it guards only demo and test sign-ins), then runs the program; the keyring ends
# with it.
#
#   dbus-run-session -- bash scripts/keyring-session.sh KEYRING_DIR PROGRAM [ARGS...]
set -euo pipefail
keyring_dir="$(realpath "$1")"
shift
runtime="$(mktemp -d "${TMPDIR:-/tmp}/velk-keyring-XXXXXX")"
chmod 700 "$runtime"
printf '%s' "${VELK_DEMO_KEYRING_PASSWORD:-velk-demo-keyring}" |
  XDG_DATA_HOME="$keyring_dir" XDG_RUNTIME_DIR="$runtime" \
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$keyring_dir/daemon.log" 2>&1 &
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; rm -rf "$runtime"' EXIT
secrets_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 100); do
  secrets_owned && break
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.1
done
if ! secrets_owned; then
  echo "keyring-session: gnome-keyring-daemon did not start:" >&2
  cat "$keyring_dir/daemon.log" >&2
  exit 1
fi
status=0
"$@" || status=$?
exit "$status"
