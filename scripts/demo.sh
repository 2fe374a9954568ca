#!/usr/bin/env bash
# Starts a demo build's launcher on its demo services: the loopback API server, download mirror,
# game files and update record of tools/demo-server (under a virtual display when there is no
# display, and in a D-Bus session of its own with a private keyring when there is no Secret
# Service). The demo goes on across the launcher's own update until the updated launcher ends
# too; Ctrl-C ends all of it, a running demo game included. scripts/run.sh builds the demo build
# and runs this.
#
#   bash scripts/demo.sh BUILD_DIR                 the demo build in BUILD_DIR
#   bash scripts/demo.sh BUILD_DIR --newer-update  the demo server also publishes a newer
#                                                  launcher (a copy of this build), so the
#                                                  launcher updates itself once
#
# What it writes goes into BUILD_DIR: the demo server's log, the private D-Bus session's log, the
# demo keyring, the update's copy.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: scripts/demo.sh BUILD_DIR [--newer-update]}"
shift
server_args=()
for arg in "$@"; do
  case "$arg" in
    --newer-update) server_args+=(--newer-update) ;;
    *) echo "usage: scripts/demo.sh BUILD_DIR [--newer-update]" >&2; exit 2 ;;
  esac
done

launcher="$build/src/launcher/velk-launcher"
server_log="$build/demo-server.log"
# One demo per build folder: a second would empty the first one's server log, replace the update
# it serves and start a second server. Taken before any of that; the processes it starts get the
# descriptor closed, so only this script holds the lock.
exec 9>"$build/demo.lock"
if ! flock -n 9; then
  echo "The demo server did not start: a demo already runs from $build (another scripts/run.sh); end it there first (Ctrl-C)." >&2
  exit 1
fi
if ((${#server_args[@]})); then
  # The update must be another file than the running launcher, which it replaces.
  cp "$launcher" "$build/velk-launcher-update"
  server_args+=(--update-binary "$build/velk-launcher-update")
fi

# Every process the demo starts carries this mark, the game that the launcher starts too.
demo_mark="VELK_DEMO_RUN=$$-$(cat /proc/sys/kernel/random/uuid)"
export "${demo_mark?}"
# The pids of this demo's live games (their program is java).
demo_games() {
  local pid exe
  while read -r pid exe; do
    [ "${exe##*/}" = java ] || continue
    grep -qzxF -- "$demo_mark" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
  done < <(find /proc/[0-9]*/exe -maxdepth 0 -printf '%h %l\n' 2>/dev/null | sed 's|^/proc/||')
}

# Each child leads its own process group, so one signal ends it with everything it started;
# the launcher's group waits until the launcher that replaced it has ended too.
server_pid=""
launcher_pid=""
xvfb_pid=""
announcer_pid=""
# Whether a live process of process group $1 is left (a zombie that nobody reaps is not).
group_running() {
  local stat rest state pgrp
  for stat in /proc/[0-9]*/stat; do
    read -r rest 2>/dev/null <"$stat" || continue
    read -r state _ pgrp _ <<<"${rest##*) }"
    [[ "$pgrp" == "$1" && "$state" != Z ]] && return 0
  done
  return 1
}
stop_all() {
  trap - INT TERM EXIT
  for pid in $launcher_pid $server_pid; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  # The X server and the game announcer share this script's process group.
  for pid in $xvfb_pid $announcer_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $launcher_pid $server_pid; do
    while group_running "$pid"; do sleep 0.2; done
  done
  for pid in $xvfb_pid $announcer_pid; do
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  done
  # A running game outlives the launcher (a process group of its own); the demo ends it too.
  local games
  games="$(demo_games)"
  if [ -n "$games" ]; then
    echo "Ending the demo game too."
    # shellcheck disable=SC2086 # one pid a word
    kill -TERM $games 2>/dev/null || true
    for _ in {1..50}; do [ -n "$(demo_games)" ] || return 0; sleep 0.1; done
    games="$(demo_games)"
    # shellcheck disable=SC2086
    [ -z "$games" ] || kill -KILL $games 2>/dev/null || true
  fi
}
trap 'stop_all; exit 130' INT TERM
trap stop_all EXIT

# Emptied here, before the start: the wait below must never read the last run's "ready".
: >"$server_log"
setsid "$build/tools/demo-server/velk-demo-server" "${server_args[@]}" >>"$server_log" 2>&1 9>&- &
server_pid=$!
echo "Starting the demo services (log: $server_log; the first start packs the JDK)…"
until grep -q '^velk-demo-server: ready$' "$server_log" 2>/dev/null; do
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "The demo server did not start:" >&2
    cat "$server_log" >&2
    # Its own advice (another --port) does not apply here: the demo build knows that port only.
    held="$(sed -n 's/^velk-demo-server: cannot listen on 127\.0\.0\.1:\([0-9]*\): the port is in use.*/\1/p' "$server_log")"
    if [ -n "$held" ]; then
      echo "Port $held is held by another program, and the demo build talks to the demo server on that port only (scripts/run.sh has no --port): end that program (ss -ltnp 'sport = :$held' names it; a demo started from another build folder ends with Ctrl-C where it runs), then start scripts/run.sh again." >&2
    fi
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

# The launcher replaces itself when it updates: the follower waits for the one that replaced it.
launch=(bash "$root/scripts/follow-launcher.sh" "$launcher")
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  source "$root/tests/support/xvfb.sh"
  pids=()
  start_xvfb "$build/xvfb.log" 9>&-
  xvfb_pid="${pids[0]}"
  export DISPLAY="$display"
  echo "No display found: the launcher runs on the virtual X display $display (Xvfb), where you can"
  echo "  only look at it: DISPLAY=$display import -window root velk-screen.png (a screenshot). To sign"
  echo "  in and play, run scripts/run.sh on a desktop, or over ssh -X, for a real window."
fi
if desktop_secret_service; then
  echo "Sign-in uses the desktop's Secret Service."
else
  # A keyring of the demo's own, created and unlocked with a fixed password, so storing the
  # refresh token never waits for a prompt.
  echo "No Secret Service on a session bus: the launcher runs in a D-Bus session of its own with a private, unlocked demo keyring ($build/demo-keyring)."
  mkdir -p -m 700 "$build/demo-keyring"
  # What the session's bus prints goes to a log file of its own.
  export VELK_DEMO_DBUS_LOG="$build/demo-dbus.log"
  : >"$VELK_DEMO_DBUS_LOG"
  launch=(dbus-run-session --dbus-daemon="$root/scripts/quiet-dbus-daemon.sh" --
    bash "$root/scripts/keyring-session.sh" "$build/demo-keyring" "${launch[@]}")
fi

# The demo game has no window and the launcher hides while it runs: one line for each game
# started, found by its working folder (its profile's) and its program (java).
data="${XDG_DATA_HOME:-$HOME/.local/share}"
[[ "$data" == /* ]] || data="$HOME/.local/share"
profiles="$data/ru.zorvek.launcher/profiles"
announce_games() {
  local seen=" " pid folder exe
  while sleep 1; do
    while read -r pid folder; do
      [[ "$folder" == "$profiles"/* && "${folder#"$profiles"/}" != */* && "$seen" != *" $pid "* ]] || continue
      exe="$(readlink "/proc/$pid/exe" 2>/dev/null)" || continue
      [ "${exe##*/}" = java ] || continue
      seen+="$pid "
      echo "The demo game is running; it has no window and ends by itself, then the launcher's window comes back. Its output: $folder/logs/minecraft-latest.log (errors: minecraft-error-latest.log)."
    done < <(find /proc/[0-9]*/cwd -maxdepth 0 -printf '%h %l\n' 2>/dev/null | sed 's|^/proc/||')
  done
}
announce_games 9>&- &
announcer_pid=$!

# A start that fails writes "VELK Launcher failed to start: " and the error in its debug form,
# such as Shell("cannot open the display"); the player is shown the error's own text.
plain_failure() {
  local line text
  trap - EXIT # a filter in the background: the script's own clean-up is not its to run
  exec 9>&-   # nor is the demo's lock its to hold
  # Ctrl-C reaches this filter too (this script's process group); it ends when the launcher's side
  # has ended, since a launcher or the follower writing to a closed pipe after Ctrl-C would die
  # of it before its own clean-up (the follower ending the updated launcher).
  trap '' INT
  while IFS= read -r line; do
    if [[ "$line" =~ ^(VELK Launcher failed to start: )[A-Za-z]+\(\"(.*)\"\)$ ]]; then
      text="${BASH_REMATCH[2]//\\\"/\"}"
      line="${BASH_REMATCH[1]}${text//\\\\/\\}"
    fi
    printf '%s\n' "$line"
  done
}
setsid "${launch[@]}" 2> >(plain_failure >&2) 9>&- &
launcher_pid=$!
echo "The launcher is running (Ctrl-C ends it, the demo services and a running demo game)."
status=0
wait "$launcher_pid" || status=$?
launcher_pid=""
exit "$status"
