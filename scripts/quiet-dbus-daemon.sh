#!/usr/bin/env bash
# The bus of the demo's own D-Bus session (dbus-run-session --dbus-daemon=THIS): what the bus and
# the services it starts print (such as its warning that it cannot raise its file limit, or the
# accessibility registry's line on its standard output) goes to the file VELK_DEMO_DBUS_LOG
# instead of the terminal. The session's address goes to the descriptor that dbus-run-session
# names (--print-address N), not to standard output.
log="${VELK_DEMO_DBUS_LOG:-/dev/null}"
exec dbus-daemon "$@" >>"$log" 2>&1
