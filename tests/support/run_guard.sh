# Sourced first by the run script of each real-window test. Every process the run starts from
# then on inherits a mark in its environment (the X server, the session bus, the driver, the
# launcher, the demo services); on every way out of the script, its stop function runs, and then
# any marked process still alive after a few seconds is named, ended and fails the run, so no
# test leaves anything behind; last the remove function (the work folder) runs.
#
#   source tests/support/run_guard.sh
#   stop() { ...end what the run started... }
#   remove() { rm -rf "$work"; }
#   guard_run stop remove
run_mark="VELK_TEST_RUN=$$-$(cat /proc/sys/kernel/random/uuid)"
export "${run_mark?}"

# Fills `marked` with "pid name" of each live process other than this shell that carries the
# mark. Only builtins: a child of this shell would carry the mark itself.
find_marked() {
  marked=()
  local dir pid stat state entry
  for dir in /proc/[0-9]*; do
    pid="${dir#/proc/}"
    [ "$pid" != "$$" ] && [ "$pid" != "$BASHPID" ] || continue
    read -r stat 2>/dev/null <"$dir/stat" || continue
    state="${stat##*) }"
    [ "${state%% *}" != Z ] || continue
    while IFS= read -r -d '' entry; do
      if [ "$entry" = "$run_mark" ]; then
        stat="${stat#* (}"
        marked+=("$pid ${stat%) *}")
        break
      fi
    done 2>/dev/null <"$dir/environ" || true # ended meanwhile
  done
}

# The EXIT trap: the script's stop function, a few seconds (GUARD_GRACE_TENTHS tenths, 10 s by
# default) for what it ended to go, the check, then the remove function.
guard_exit() {
  local status=$? pid
  # A background child of the script may run the trap too as it ends: only the script checks.
  [ "$BASHPID" = "$$" ] || return "$status"
  # A second signal (a timeout's, or a second Ctrl-C) must not cut the clean-up short: the check
  # and the removal would be skipped and the work folder left.
  trap - EXIT
  trap '' INT TERM HUP
  "$guard_stop" || true
  local tenths
  for ((tenths = 0; tenths < ${GUARD_GRACE_TENTHS:-100}; tenths++)); do
    find_marked
    ((${#marked[@]})) || break
    sleep 0.1
  done
  if ((${#marked[@]})); then
    echo "not ok - the run left processes running: ${marked[*]}" >&2
    for pid in "${marked[@]%% *}"; do kill -KILL "$pid" 2>/dev/null || true; done
    for _ in {1..20}; do
      find_marked
      ((${#marked[@]})) || break
      sleep 0.1
    done
    status=1
  fi
  [ -z "$guard_remove" ] || "$guard_remove" || true
  exit "$status"
}

# guard_run STOP [REMOVE]: runs the function STOP, the check and then the function REMOVE however
# the script ends (a signal included).
guard_run() {
  guard_stop="$1"
  guard_remove="${2:-}"
  trap guard_exit EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
