// The game-log window `game-logs`: at most one, brought up on request from any thread.
#pragma once

#include "manifest_trust/error.h"
#include "shell/shell.h"

namespace velk::shell {

/// Shows and focuses the existing `game-logs` window, or builds it. Runs on the event-loop
/// thread (waiting for it when called from another thread), so the look-up and the creation
/// are one step. Fails with Minecraft and the shell's text.
Status open_game_log_window(Shell& shell);

}  // namespace velk::shell
