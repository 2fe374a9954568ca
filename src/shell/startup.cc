#include "shell/startup.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/application.h"
#include "app/diagnostic_log.h"
#include "app/dispatch.h"
#include "app/game_log_hold.h"
#include "logging/log.h"
#include "platform/data_folders.h"
#include "platform/file_lock.h"
#include "shell/app_config.h"
#include "shell/demo_trust.h"
#include "shell/game_log_window.h"
#include "shell/gtk_shell.h"

namespace velk::shell {
namespace {

// Like a panic: nothing else runs, the user sees no dialog.
[[noreturn]] void fail_to_start(std::string_view kind, const std::string& detail) {
  std::fprintf(stderr, "%s failed to start: %.*s(%s)\n", std::string(kProductName).c_str(),
               static_cast<int>(kind.size()), kind.data(), nlohmann::json(detail).dump().c_str());
  std::fflush(stderr);
  _exit(101);
}

}  // namespace

std::string startup_log_line() {
  return "[VL-APP-001] phase=start version=" + std::string(kVersion) + " os=" + std::string(kOs) +
         " arch=" + std::string(kArch);
}

ShellStatus startup_hook(const std::function<Expected<std::string, std::string>()>& data_folder) {
  auto folder = data_folder();
  if (!folder) return unexpected("the application data folder is unknown: " + folder.error());
  const std::string logs = *folder + "/logs";
  if (int error = 0; !platform::make_own_folder(logs, &error))
    return unexpected(logs + ": " + std::error_code(error, std::system_category()).message());
  log::info(log::kTargetLib, startup_log_line());
  return {};
}

void start_application(const StartOptions& options) {
  // The log folder has a private temporary fallback; a failure here is tried again below.
  auto log_folder = diagnostic_log_folder();
  if (log_folder) {
    int ignored = 0;
    (void)platform::make_own_folder(*log_folder, &ignored);
  }

  // Building the application: the diagnostic log becomes the process logger first.
  if (!log_folder) fail_to_start("LogFolder", log_folder.error());
  auto opened = open_diagnostic_log(*log_folder);
  if (!opened) fail_to_start("DiagnosticLog", opened.error());
  std::unique_ptr<DiagnosticLog> diagnostic_log = std::move(*opened);
  diagnostic_log->install();

  // The application's state (the game-log buffer included) lives as long as the process.
  auto app = std::make_unique<Application>();
  app->data_folder = platform::application_data_folder;
  app->failed_update_version = options.failed_update_version;
  apply_demo_http_trust(app->http_options);

  GtkShellOptions shell_options;
  shell_options.automation = options.automation;
  shell_options.data_folder = platform::application_data_folder;
  shell_options.dispatch = [&app](std::string_view name, nlohmann::json args, std::shared_ptr<Reply> reply) {
    return dispatch_command(*app, name, std::move(args), std::move(reply));
  };
  GameLogWindowHold game_log_hold(app->play_activity);
  const std::string game_log_label = game_log_window_spec().label;
  shell_options.window_closed = [&game_log_hold, &game_log_label](const std::string& label) {
    if (label == game_log_label) game_log_hold.closed();
  };
  auto created = GtkShell::create(std::move(shell_options));
  if (!created) fail_to_start("Shell", created.error());
  std::unique_ptr<GtkShell> shell = std::move(*created);

  app->events = shell.get();
  // Held from before the window can close (on the event-loop thread) until it has closed.
  app->open_game_log_window = [&shell, &game_log_hold] {
    game_log_hold.opened();
    Status opened = open_game_log_window(*shell);
    if (!opened) game_log_hold.closed();
    return opened;
  };
  app->request_exit = [&shell](int code) { shell->exit(code); };

  const int code = shell->run([&app, &options]() -> ShellStatus {
    VELK_TRY(startup_hook(app->data_folder));
    if (options.after_startup) options.after_startup();
    return {};
  });
  // Task threads still at work end with the process, as they do when the last window closes.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace velk::shell
