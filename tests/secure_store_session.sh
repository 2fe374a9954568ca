#!/bin/sh
# Runs a test program against the platform secure store, isolated from the user's own:
#   secure_store_session.sh keyring PROGRAM [ARGS...]
#     in a private D-Bus session with a gnome-keyring of its own, unlocked;
#   secure_store_session.sh bus-only PROGRAM [ARGS...]
#     in a private D-Bus session where no Secret Service can be started;
#   secure_store_session.sh no-bus PROGRAM [ARGS...]
#     with no session bus to be found.
# HOME, the XDG folders and the runtime folder lie in a temporary folder removed at the end.
# The program sees VELK_TEST_SECURE_STORE set to the mode; its exit status is the script's.
set -eu

mode=$1
shift

isolate() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/velk-secure-store-XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  mkdir -m 700 "$scratch/runtime"
  export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config" \
    XDG_CACHE_HOME="$scratch/home/cache" XDG_RUNTIME_DIR="$scratch/runtime"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
}

secrets_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}

case "$mode" in
  keyring)
    isolate
    # Not exec: the trap removes the folder once the session has ended.
    dbus-run-session -- "$0" keyring-inside "$@"
    ;;
  keyring-inside)
    # A fresh login keyring, created and unlocked with a fixed password read from standard input.
    printf '%s' velk-test-password | gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$HOME/keyring-daemon.log" 2>&1 &
    daemon=$!
    tries=0
    until secrets_owned; do
      tries=$((tries + 1))
      if [ "$tries" -gt 100 ] || ! kill -0 "$daemon" 2>/dev/null; then
        echo "secure_store_session: gnome-keyring-daemon did not start" >&2
        cat "$HOME/keyring-daemon.log" >&2
        exit 1
      fi
      sleep 0.1
    done
    status=0
    VELK_TEST_SECURE_STORE=keyring "$@" || status=$?
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
    exit "$status"
    ;;
  bus-only)
    isolate
    # A session bus without service folders: nothing can be activated on it.
    cat >"$HOME/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    status=0
    dbus-run-session --config-file="$HOME/session.conf" -- env VELK_TEST_SECURE_STORE=bus-only "$@" || status=$?
    exit "$status"
    ;;
  no-bus)
    isolate
    status=0
    VELK_TEST_SECURE_STORE=no-bus "$@" || status=$?
    exit "$status"
    ;;
  *)
    echo "usage: $0 keyring|bus-only|no-bus PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
