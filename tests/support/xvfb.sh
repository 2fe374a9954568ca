# Sourced by the real-window tests: start_xvfb LOG starts a private X server on a display number
# that the server itself finds free (so tests started together never share one), sets `display`
# and adds its pid to `pids`.
start_xvfb() {
  local number_file="$1.display"
  : >"$number_file"
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$number_file" >"$1" 2>&1 &
  pids+=($!)
  # The number is written once the server accepts connections.
  for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
  [ -s "$number_file" ] || { echo "the X server did not start: $(cat "$1")" >&2; exit 1; }
  display=":$(tr -d '[:space:]' <"$number_file")"
}
