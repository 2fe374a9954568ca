// Application start-up: the diagnostic log, the shared state, the command handler, the desktop
// shell and its event loop, in that order.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/expected.h"
#include "shell/shell.h"

namespace velk::shell {

struct StartOptions {
  bool automation = false;  // let WebDriver drive the window (test builds)
  // Called once the start-up hook has succeeded (the entry point's clean-up of an update).
  std::function<void()> after_startup;
  // The update whose swap failed and started this launcher again (not installed again).
  std::optional<std::string> failed_update_version;
};

/// Runs the application for the rest of the process's life and ends the process with the event
/// loop's exit code. A failure to build the application ends it with code 101 after
/// "VELK Launcher failed to start: <error>" on standard error.
[[noreturn]] void start_application(const StartOptions& options = {});

/// "[VL-APP-001] phase=start version=<version> os=linux arch=x86_64".
std::string startup_log_line();

/// Runs once the main window exists: makes "logs" under the application data folder that
/// `data_folder` resolves (no fallback) and logs the start-up line. The error says which step
/// failed.
ShellStatus startup_hook(const std::function<Expected<std::string, std::string>()>& data_folder);

}  // namespace velk::shell
