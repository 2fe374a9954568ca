#include "bin/entry_point.h"

#include <csignal>

#include "app/diagnostic_log.h"
#include "logging/log.h"

namespace velk {
namespace {

constexpr std::string_view kSwapMode = "--apply-portable-update";
constexpr std::string_view kCleanupMode = "--cleanup-portable-update";

int run_swap_mode(const std::string& installed, const EntryOptions& options) {
  // A file-size limit must show as a failed write, which the swap undoes, not end it.
  std::signal(SIGXFSZ, SIG_IGN);
  auto swapped = apply_portable_update(installed, options.swap);
  // Nothing is shown or printed, but the failure is logged: a swap that never took would
  // otherwise leave no trace that a player could send in.
  if (!swapped && options.log_swap_failure) options.log_swap_failure(swap_failure_log_line(swapped.error()));
  return 0;
}

}  // namespace

void EntryOptions::log_to_diagnostic_log(const std::string& line) {
  auto folder = diagnostic_log_folder();
  if (!folder) return;
  auto log = open_diagnostic_log(*folder);
  if (!log) return;
  (*log)->append({log::Level::Error, log::kTargetLib, line});
}

std::string swap_failure_log_line(const SwapFailure& failure) {
  return std::string("[VL-UPD-190] phase=swap outcome=failed class=") + error_class_code(failure.error) +
         " restarted=" + (failure.restarted_old ? "true" : "false");
}

int run_entry_point(const std::vector<std::string>& arguments, const StartApplication& start_application,
                    const EntryOptions& options) {
  const std::string_view mode = arguments.size() > 1 ? std::string_view(arguments[1]) : std::string_view();
  if (mode == kSwapMode) {
    if (arguments.size() < 3) return 0;
    return run_swap_mode(arguments[2], options);
  }
  if (mode == kCleanupMode) {
    // With one path or none, nothing is deleted.
    if (arguments.size() < 4) return start_application([] {});
    remove_staged_copy(arguments[2], options.cleanup);
    const std::string backup = arguments[3];
    return start_application([backup, cleanup = options.cleanup] { remove_backup(backup, cleanup); });
  }
  // After a failed swap the swap process may still be ending and hold its staged copy:
  // the next start sweeps.
  if (failed_update_version(arguments)) return start_application([] {});
  return start_application([cleanup = options.cleanup] { remove_swap_leftovers(cleanup); });
}

std::optional<std::string> failed_update_version(const std::vector<std::string>& arguments) {
  if (arguments.size() < 3 || arguments[1] != kUpdateFailedArgument || arguments[2].empty())
    return std::nullopt;
  return arguments[2];
}

int run_entry_point(int argc, char** argv, const StartApplication& start_application) {
  return run_entry_point(std::vector<std::string>(argv, argv + argc), start_application, EntryOptions{});
}

}  // namespace velk
