#!/usr/bin/env bash
# tests/support/run_guard.sh with small run scripts: one that leaves processes behind (one of
# them in a session of its own) fails and has them ended; one that ends what it started keeps its
# own status; one ended by a signal still runs its clean-up, the check and its removal, even when
# a second signal comes while they run.
set -euo pipefail
guard="$(cd "$(dirname "$0")" && pwd)/run_guard.sh"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velk-run-guard-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
check() {  # check NAME COMMAND...
  if "${@:2}"; then echo "ok - $1"; else echo "not ok - $1"; failures=$((failures + 1)); fi
}
# Whether the process in the pid file $1 has ended: gone, or a zombie not reaped yet.
ended() {
  local pid stat
  pid="$(cat "$1")"
  stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || return 0
  [[ "$stat" == *") Z "* ]]
}
# What the processes left behind get before the check: enough, they never end by themselves.
export GUARD_GRACE_TENTHS=10

# Waits until the child $1 runs its own program. A signal that reaches the forked shell before
# its exec may be lost, and the child then lives on; a loaded machine shows that often.
cat >"$scratch/started.sh" <<'SCRIPT'
started() {
  local shell
  shell="$(readlink /proc/$$/exe)"
  while [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$shell" ]; do sleep 0.01; done
}
SCRIPT

# Leaves a child and a process in a session of its own running. (The scripts stop at an error,
# as the run scripts do.)
cat >"$scratch/leaves.sh" <<SCRIPT
set -euo pipefail
source "$guard"
cleanup() { :; }
guard_run cleanup
sleep 300 & echo \$! >"$scratch/child.pid"
setsid sleep 301 & echo \$! >"$scratch/session.pid"
exit 0
SCRIPT
status=0
bash "$scratch/leaves.sh" 2>"$scratch/leaves.err" || status=$?
check "a run that leaves processes fails" test "$status" = 1
check "and names them" grep -q "left processes running: .*sleep" "$scratch/leaves.err"
check "the child is ended" ended "$scratch/child.pid"
check "the process in its own session is ended" ended "$scratch/session.pid"

# Ends what it started and keeps its own status.
cat >"$scratch/clean.sh" <<SCRIPT
set -euo pipefail
source "$guard"
source "$scratch/started.sh"
cleanup() { kill "\$child"; }
guard_run cleanup
sleep 300 & child=\$!
started "\$child"
exit 3
SCRIPT
status=0
bash "$scratch/clean.sh" 2>"$scratch/clean.err" || status=$?
check "a run that ends what it started keeps its status" test "$status" = 3
check "and says nothing" test ! -s "$scratch/clean.err"

# Ended by SIGTERM while it waits.
cat >"$scratch/signalled.sh" <<SCRIPT
set -euo pipefail
source "$guard"
source "$scratch/started.sh"
cleanup() { kill "\$child"; touch "$scratch/cleaned"; }
guard_run cleanup
sleep 300 & child=\$!
started "\$child"
touch "$scratch/waiting"
wait "\$child"
SCRIPT
bash "$scratch/signalled.sh" 2>"$scratch/signalled.err" &
run=$!
for _ in {1..100}; do [ -e "$scratch/waiting" ] && break; sleep 0.05; done
kill -TERM "$run"
status=0
wait "$run" || status=$?
check "a run ended by SIGTERM ends with 143" test "$status" = 143
check "after its clean-up" test -e "$scratch/cleaned"
check "and leaves nothing" test ! -s "$scratch/signalled.err"

# A second SIGTERM while the clean-up runs: the clean-up, the check and the removal still run.
cat >"$scratch/twice.sh" <<SCRIPT
set -euo pipefail
source "$guard"
source "$scratch/started.sh"
cleanup() {
  touch "$scratch/stopping"
  while [ ! -e "$scratch/go" ]; do sleep 0.05; done
  kill "\$child"
}
remove() { touch "$scratch/removed"; }
guard_run cleanup remove
sleep 300 & child=\$!
echo "\$child" >"$scratch/twice-child.pid"
started "\$child"
touch "$scratch/waiting-twice"
wait "\$child"
SCRIPT
bash "$scratch/twice.sh" 2>"$scratch/twice.err" &
run=$!
for _ in {1..200}; do [ -e "$scratch/waiting-twice" ] && break; sleep 0.05; done
kill -TERM "$run"
for _ in {1..200}; do [ -e "$scratch/stopping" ] && break; sleep 0.05; done
kill -TERM "$run"
touch "$scratch/go"
status=0
wait "$run" || status=$?
check "a run signalled again during its clean-up ends with 143" test "$status" = 143
check "after its clean-up" ended "$scratch/twice-child.pid"
check "and its removal" test -e "$scratch/removed"
check "and leaves nothing" test ! -s "$scratch/twice.err"
kill "$(cat "$scratch/twice-child.pid")" 2>/dev/null || true

exit $((failures > 0))
