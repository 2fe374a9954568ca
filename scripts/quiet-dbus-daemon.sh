#!/usr/bin/env bash
# The bus of the demo's own D-Bus session (dbus-run-session --dbus-daemon=THIS): what the bus and
# the services it starts print (such as its warning that it cannot raise its file limit) goes to
# the file VELK_DEMO_DBUS_LOG instead of the terminal.
exec dbus-daemon "$@" 2>>"${VELK_DEMO_DBUS_LOG:-/dev/null}"
