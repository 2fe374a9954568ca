#!/usr/bin/env bash
# scripts/demo.sh with stand-ins for the demo server and the launcher, in a build folder of its
# own: the launcher starts only once this run's server is ready, never on the last run's log;
# a game started by the launcher gets one line saying that it ends by itself and where its
# output is; the script ends with the launcher and stops the server; Ctrl-C ends a running game too,
# and after the launcher updated itself, the updated launcher, with the same status.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velk-demo-script-XXXXXX")"
demo_pid=""
cleanup() {
  if [ -n "$demo_pid" ]; then kill -TERM "$demo_pid" 2>/dev/null || true; fi
  if [ -f "$scratch/game.pid" ]; then kill -TERM "$(cat "$scratch/game.pid")" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0 passes=0
check() {  # check NAME COMMAND...
  if "${@:2}"; then echo "ok - $1"; passes=$((passes + 1)); else echo "not ok - $1"; failures=$((failures + 1)); fi
}
wait_for() {  # wait_for COMMAND...: up to 60 s
  local deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do "$@" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
# The pid that a stand-in writes into FILE, or "none". The line the test waited for may come
# before the stand-in has written it.
pid_from() {  # pid_from FILE
  wait_for test -s "$1" || true
  cat "$1" 2>/dev/null || echo none
}

build="$scratch/build"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$build/tools/demo-server" "$build/src/launcher" "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A display is named, so no X server is started: the stand-ins need none.
export DISPLAY=":velk-stand-in" VELK_SCRATCH="$scratch"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY

# The server prints its lines once the test lets it, then waits to be stopped.
cat >"$build/tools/demo-server/velk-demo-server" <<'EOF'
#!/usr/bin/env bash
if [ -e "$VELK_SCRATCH/port-held" ]; then
  echo "velk-demo-server: cannot listen on 127.0.0.1:47443: the port is in use (a demo server may already run: end it first, or give --port)" >&2
  exit 1
fi
trap 'echo "velk-demo-server: stopped"; exit 0' TERM
while [ ! -e "$VELK_SCRATCH/server-go" ]; do sleep 0.05; done
printf 'velk-demo-server: origin https://127.0.0.1:47443\nvelk-demo-server: port 47443\nvelk-demo-server: ready\n'
while :; do sleep 0.1; done
EOF
# The launcher notes its start, then runs the "game" (a program named java) in its profile's
# folder and a process group of its own, as the launcher does, and ends with it.
# With the file "update" in the scratch folder it updates itself instead: it starts the "updated
# launcher" (a staged copy, here of sleep) in a session of its own and ends.
cat >"$build/src/launcher/velk-launcher" <<'EOF'
#!/usr/bin/env bash
touch "$VELK_SCRATCH/launcher-started"
if [ -e "$VELK_SCRATCH/update" ]; then
  updates="$XDG_DATA_HOME/ru.zorvek.launcher/updates"
  mkdir -p "$updates"
  cp "$(command -v sleep)" "$updates/VELK-Launcher-0.0.2.velk-update"
  setsid "$updates/VELK-Launcher-0.0.2.velk-update" 300 &
  echo $! >"$VELK_SCRATCH/updated.pid"
  exit 0
fi
profile="$XDG_DATA_HOME/ru.zorvek.launcher/profiles/zorvek-fabric"
runtime="$XDG_DATA_HOME/ru.zorvek.launcher/runtimes/demo/bin"
mkdir -p "$profile/logs" "$runtime"
cp "$(command -v sleep)" "$runtime/java"
cd "$profile"
setsid "$runtime/java" 300 &
echo $! >"$VELK_SCRATCH/game.pid"
wait $! || true
EOF
chmod +x "$build/tools/demo-server/velk-demo-server" "$build/src/launcher/velk-launcher"

# The last run's log, whose "ready" must not count.
printf 'velk-demo-server: origin https://stale.invalid\nvelk-demo-server: ready\n' >"$build/demo-server.log"
bash "$repo/scripts/demo.sh" "$build" >"$scratch/out" 2>&1 &
demo_pid=$!

wait_for grep -q "^Starting the demo services" "$scratch/out"
check "the launcher waits for this run's server" test ! -e "$scratch/launcher-started"
touch "$scratch/server-go"
wait_for test -e "$scratch/launcher-started" || true
check "the launcher starts once the server is ready" test -e "$scratch/launcher-started"
check "the last run's lines are never shown" bash -c "! grep -q stale.invalid '$scratch/out'"

game_line="The demo game is running; it has no window and ends by itself, then the launcher's window comes back. Its output: $XDG_DATA_HOME/ru.zorvek.launcher/profiles/zorvek-fabric/logs/minecraft-latest.log (errors: minecraft-error-latest.log)."
wait_for grep -qxF "$game_line" "$scratch/out" || true
check "a started game gets its line" grep -qxF "$game_line" "$scratch/out"
check "one line for one game" test "$(grep -c "^The demo game is running" "$scratch/out")" = 1

# A second demo from the same build folder while this one runs: refused before it touches
# anything of the first one's.
echo "first run's line" >>"$build/demo-server.log"
second=0
# (Bounded: one that is not refused would run its own launcher until it is stopped.)
timeout 60 bash "$repo/scripts/demo.sh" "$build" >"$scratch/second" 2>&1 || second=$?
check "a second demo in the same build folder is refused" test "$second" = 1
check "saying that a demo already runs" grep -qF \
  "The demo server did not start: a demo already runs from $build (another scripts/run.sh)" "$scratch/second"
check "and the first one's server log is kept" grep -qx "first run's line" "$build/demo-server.log"
check "and its launcher is the only one" test "$(grep -c "^The launcher is running" "$scratch/second")" = 0

kill -TERM "$(pid_from "$scratch/game.pid")"
status=0
wait "$demo_pid" || status=$?
demo_pid=""
check "the script ends with the launcher, with its status" test "$status" = 0
check "and stops the server" grep -qx "velk-demo-server: stopped" "$build/demo-server.log"
check "the next demo may start then" flock -n "$build/demo.lock" true

# The demo script with ARGS as a terminal's foreground job: a process group of its own (job
# control), which SIGINT reaches as a whole.
start_demo_job() {
  set -m
  bash "$repo/scripts/demo.sh" "$build" "$@" >"$scratch/out" 2>&1 &
  demo_pid=$!
  set +m
}
# Ctrl-C to that job; `status` is then the script's exit status.
interrupt_demo_job() {
  kill -INT -- "-$demo_pid"
  status=0
  wait "$demo_pid" || status=$?
  demo_pid=""
}

# Ctrl-C while the game runs ends the game too.
rm -f "$scratch/game.pid"
start_demo_job
wait_for grep -qxF "$game_line" "$scratch/out" || true
game="$(pid_from "$scratch/game.pid")"
interrupt_demo_job
check "Ctrl-C ends the script with 130" test "$status" = 130
# Ended: gone, or a zombie that its new parent has not reaped yet. A process that the script saw
# end may still be on its way there (its program already gone, not yet a zombie): waited for.
game_ended() { [ "$game" != none ] && { [ ! -e "/proc/$game" ] || [[ "$(cat "/proc/$game/stat" 2>/dev/null)" == *") Z "* ]]; }; }
check "and the running game with it" wait_for game_ended
check "saying so" grep -qx "Ending the demo game too." "$scratch/out"

# Ctrl-C after the launcher updated itself: the same status, and the updated launcher ends too.
touch "$scratch/update"
start_demo_job --newer-update
update_line="The launcher updated itself to the newer version that the demo server offers (a copy of this build, so its title shows the same version)."
wait_for grep -qxF "$update_line" "$scratch/out" || true
check "the update gets its line" grep -qxF "$update_line" "$scratch/out"
updated="$(pid_from "$scratch/updated.pid")"
interrupt_demo_job
check "Ctrl-C after the update ends the script with 130" test "$status" = 130
game="$updated"
check "and the updated launcher with it" wait_for game_ended
[ "$updated" = none ] || kill -KILL "$updated" 2>/dev/null || true

# The demo port held by another program: the demo build talks to no other port, so the script says
# what to do from run.sh, which has no --port.
touch "$scratch/port-held"
rm -f "$scratch/launcher-started"
held=0
timeout 60 bash "$repo/scripts/demo.sh" "$build" >"$scratch/out" 2>&1 || held=$?
check "a held demo port ends the script with 1" test "$held" = 1
check "showing the server's own line" grep -qF "cannot listen on 127.0.0.1:47443: the port is in use" "$scratch/out"
check "and saying what to do from run.sh" grep -qxF \
  "Port 47443 is held by another program, and the demo build talks to the demo server on that port only (scripts/run.sh has no --port): end that program (ss -ltnp 'sport = :47443' names it; a demo started from another build folder ends with Ctrl-C where it runs), then start scripts/run.sh again." \
  "$scratch/out"
check "without starting the launcher" test ! -e "$scratch/launcher-started"
rm -f "$scratch/port-held"

if [ "$failures" -ne 0 ]; then echo "--- demo.sh's output"; cat "$scratch/out"; fi
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
