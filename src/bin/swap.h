// The swap mode: the staged copy puts itself in place of the installed launcher.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "manifest_trust/error.h"
#include "portable_update/process_start.h"

namespace velk {

// The steps of a swap, in order, as the step hook sees them once each is done.
enum class SwapStep {
  Checked,  // the staged copy and the installed path passed every check
  OldLauncherGone,
  BackupStarted,  // where hard links are refused: the first block of the backup copy is written
  BackupMade,     // the backup names the old executable too, or holds a whole copy of it
  CopyStarted,    // the first block of the new executable is beside the installed one
  CopyWritten,    // ... all of it, synced
  Replaced,       // the installed path names the new executable
  Started,        // the new launcher runs, in clean-up mode
};
const char* swap_step_name(SwapStep step);

// The swap starts the unchanged launcher again with this argument and the version whose
// swap failed, so that it does not install that version again by itself in that run.
inline constexpr std::string_view kUpdateFailedArgument = "--portable-update-failed";

struct SwapOptions {
  std::function<Result<std::string>()> running_executable = current_executable_path;
  // The running file itself: the install starts the checked file, whose path may name
  // another file or none by the time this runs.
  std::function<Result<platform::UniqueFd>()> open_running_executable = open_current_executable;
  // Whether the launcher that started this one still runs from `installed`.
  std::function<bool(const std::string& installed)> old_launcher_running = parent_runs_from;
  int wait_attempts = 120;
  std::chrono::milliseconds wait_pause{125};
  ProcessStarter start_process = start_detached_process;
  // Called after each step; tests pause or stop the swap there.
  std::function<void(SwapStep)> on_step;

  /// True while this process's parent runs the file at `installed`.
  static bool parent_runs_from(const std::string& installed);
};

struct SwapFailure {
  LauncherError error;
  // The unchanged installed launcher was started again in its place.
  bool restarted_old = false;
};

/// Replaces the executable at `installed` with the running (staged) one and starts it in
/// clean-up mode. The installed path always names a whole executable, old or new: the
/// new one is written beside it and renamed over it, the old one stays as the backup (a
/// second link to it, or a synced copy where hard links are refused). While it runs it
/// holds a shared lock on the running file, which tells a normal start that a swap runs;
/// a running file it cannot lock so is a failure, before anything is changed. A failure once the checks have
/// passed and the old launcher has gone starts the unchanged launcher again (restarted_old), with
/// "--portable-update-failed <version>" when the running file's name gives the version.
Expected<void, SwapFailure> apply_portable_update(const std::string& installed,
                                                  const SwapOptions& options = {});

}  // namespace velk
