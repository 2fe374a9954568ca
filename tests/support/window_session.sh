# Sourced by the real-window tests that run the launcher as a player would: start_window_session
# WORK starts a private X server (tests/support/xvfb.sh) and points the launcher's home, data,
# configuration, cache and runtime folders into WORK, with no session bus of the caller's and
# software rendering only (the machines have no GPU).
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

start_window_session() {
  local work="$1"
  start_xvfb "$work/xvfb.log"
  export DISPLAY="$display" HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
  export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL WAYLAND_DISPLAY
  export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
}
