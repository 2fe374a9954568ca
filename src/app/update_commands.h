// The two update commands: check_launcher_update and install_launcher_update.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/application.h"
#include "platform/data_folders.h"
#include "portable_update/pending_update.h"
#include "portable_update/process_start.h"
#include "portable_update/update_record.h"
#include "portable_update/update_settings.h"

namespace velk {

// What the commands reach beyond the Application; the defaults are the real ones.
struct UpdateRuntime {
  UpdateSettings settings = build_update_settings();
  std::function<Result<std::string>()> running_executable = current_executable_path;
  std::function<Expected<std::string, std::string>()> local_data_folder = platform::local_data_folder;
  ExecutableStarter start_process = start_detached_executable;
  // The version whose swap failed in this run's start; it is refused before any download.
  std::optional<std::string> failed_update_version;
};

/// Fetches, reads and checks the update record; keeps it in `pending` when it is newer
/// (answering its version and notes) and empties `pending` when it is not (nullopt).
/// A failure leaves `pending` as it was.
Result<std::optional<LauncherUpdateInfo>> check_launcher_update(Application& app, PendingUpdate& pending,
                                                                const UpdateRuntime& runtime = {});

/// Takes the pending record, checks it again, downloads and stages it, waits until no play
/// press is being prepared and no game session runs (emitting "launcher-update-waiting" once
/// when it has to wait; later presses are refused), refuses (dropping its staged file) when the
/// installed executable is no longer the file it checked, as when another launcher installed
/// its own update meanwhile, starts the staged
/// copy in swap mode (the checked file itself, through its descriptor) and asks the
/// application to exit with code 0 (without a shell's request_exit, the process exits at
/// once). `pending` is empty afterwards in any case.
/// The version of `runtime.failed_update_version` is refused at once.
Status install_launcher_update(Application& app, PendingUpdate& pending, const UpdateRuntime& runtime = {});

/// The command table's answers: the JSON text of the success value, or the error.
Result<std::string> check_launcher_update_answer(Application& app, PendingUpdate& pending,
                                                 const UpdateRuntime& runtime = {});
Result<std::string> install_launcher_update_answer(Application& app, PendingUpdate& pending,
                                                   const UpdateRuntime& runtime = {});

}  // namespace velk
