// The clean-up mode: the new launcher's first start removes what the swap left behind.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "manifest_trust/error.h"
#include "platform/data_folders.h"
#include "portable_update/process_start.h"

namespace velk {

struct CleanupOptions {
  std::function<Result<std::string>()> running_executable = current_executable_path;
  std::function<Expected<std::string, std::string>()> local_data_folder = platform::local_data_folder;
  int passes = 40;
  std::chrono::milliseconds pause{100};
};

// Every deletion here is of a regular file only, by its exact name: a link or a folder
// of that name is neither removed nor followed, but for the staged copy below.

/// Deletes `staged` when it is a staged executable directly in the staging folder,
/// retrying while the swap that runs from it may still hold it. A link there is deleted
/// itself, at once, and never followed. Any other path, and every failure, is left alone.
void remove_staged_copy(const std::string& staged, const CleanupOptions& options = {});

/// Deletes `backup` when it is exactly the running executable's backup path. Called
/// once the new launcher has started, so that a version that cannot start still leaves
/// the old one beside it.
void remove_backup(const std::string& backup, const CleanupOptions& options = {});

/// What a swap of the running executable that was stopped leaves: its ".velk-new" and
/// ".velk-backup" files and the staged executables in the staging folder. Deletes them
/// unless a swap runs now or an install waits to start one (each holds a lock on its staged
/// executable) or the running executable is itself a staged copy or a backup. Partial downloads stay: a
/// download in progress owns its file. Every failure is left alone.
void remove_swap_leftovers(const CleanupOptions& options = {});

}  // namespace velk
