#!/usr/bin/env bash
# Runs the launcher and returns once it has ended, across its own update: the launcher that
# installs an update starts the staged copy and exits, and the staged copy replaces the
# launcher's file and starts it again, each in a session of its own, so neither is a child of
# this script. It follows them by a mark in the environment that they all inherit: while a
# process with the mark runs the launcher's file or a staged copy (".velk-update" in its name),
# the launcher is still running. SIGINT or SIGTERM ends them all.
#
#   bash scripts/follow-launcher.sh LAUNCHER [ARGS...]
set -euo pipefail
launcher="$(realpath "$1")"
shift
mark="VELK_LAUNCHER_RUN=$$-$(cat /proc/sys/kernel/random/uuid)"
export "${mark?}"

# The pids of the live processes of this run that are the launcher or a staged copy of it
# (a zombie has no executable to read).
launchers() {
  local pid exe
  while read -r pid exe; do
    exe="${exe% (deleted)}"
    [[ "$exe" == "$launcher" || "${exe##*/}" == *.velk-update* ]] || continue
    grep -qzxF -- "$mark" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
  done < <(find /proc/[0-9]*/exe -maxdepth 0 -printf '%h %l\n' 2>/dev/null | sed 's|^/proc/||')
}

stop() {
  trap - INT TERM
  local running
  running="$(launchers)"
  # shellcheck disable=SC2086 # one pid a word
  [ -z "$running" ] || kill -TERM $running 2>/dev/null || true
  for _ in $(seq 100); do
    [ -n "$(launchers)" ] || exit "$1"
    sleep 0.1
  done
  running="$(launchers)"
  # shellcheck disable=SC2086
  [ -z "$running" ] || kill -KILL $running 2>/dev/null || true
  exit "$1"
}
trap 'stop 130' INT
trap 'stop 143' TERM

"$launcher" "$@" &
status=0
wait "$!" || status=$?
# The staged copy starts before the old launcher exits, and the new launcher before the staged
# copy exits, so one of them is always there to be found until the last has ended. The update
# gets one line, when the staged copy or the launcher it started (for its clean-up) is seen.
updating() {
  local args=()
  [[ "$(readlink "/proc/$1/exe" 2>/dev/null)" == *.velk-update* ]] && return 0
  mapfile -d '' args 2>/dev/null <"/proc/$1/cmdline" || return 1
  [ "${args[1]:-}" = --cleanup-portable-update ]
}
# A scan reads the processes that were there when it began: one that ends while the scan runs,
# after starting the next, leaves the scan empty. The chain has two such hand-overs (launcher to
# staged copy, staged copy to the new launcher), so the launcher has ended only when three scans
# in a row, each begun after the last, find none.
told=""
empty=0
while ((empty < 3)); do
  running="$(launchers)"
  if [ -z "$running" ]; then
    empty=$((empty + 1))
    continue
  fi
  empty=0
  for pid in $running; do
    if [ -z "$told" ] && updating "$pid"; then
      told=yes
      echo "The launcher updated itself to the newer version that the demo server offers (a copy of this build, so its title shows the same version)."
    fi
  done
  sleep 0.5
done
exit "$status"
