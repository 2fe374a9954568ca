// The executable's entry: the swap mode, the clean-up mode, or the application at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bin/cleanup.h"
#include "bin/swap.h"

namespace velk {

// Starts the application and runs it to its end, answering the exit code. The start-up
// hook calls `after_startup` once it has succeeded (a no-op outside the clean-up mode).
using StartApplication = std::function<int(std::function<void()> after_startup)>;

struct EntryOptions {
  SwapOptions swap;
  CleanupOptions cleanup;
  // Receives the one line written when a swap fails; by default the diagnostic log.
  std::function<void(const std::string& line)> log_swap_failure = log_to_diagnostic_log;

  static void log_to_diagnostic_log(const std::string& line);
};

/// Chooses by argument 1, compared exactly: "--apply-portable-update <installed>" swaps
/// and answers 0 without starting the application; "--cleanup-portable-update <staged>
/// <backup>" removes the staged copy, then starts the application and removes the
/// backup once it has started; anything else starts the application at once and, once
/// it has started, removes what an interrupted swap of it left (remove_swap_leftovers).
int run_entry_point(int argc, char** argv, const StartApplication& start_application);
int run_entry_point(const std::vector<std::string>& arguments, const StartApplication& start_application,
                    const EntryOptions& options);

/// The version of "--portable-update-failed <version>" (arguments 1 and 2): the swap to
/// that version failed and started this launcher again. Nothing for any other command line.
std::optional<std::string> failed_update_version(const std::vector<std::string>& arguments);

/// "[VL-UPD-190] phase=swap outcome=failed class=<class code> restarted=<true|false>".
std::string swap_failure_log_line(const SwapFailure& failure);

}  // namespace velk
