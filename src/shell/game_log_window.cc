#include "shell/game_log_window.h"

#include <future>

namespace velk::shell {
namespace {

ShellStatus show_or_create(Shell& shell) {
  const WindowConfig config = game_log_window_spec();
  if (!shell.has_window(config.label)) return shell.create_window(config);
  if (auto shown = shell.show_window(config.label); !shown) return shown;
  return shell.focus_window(config.label);
}

}  // namespace

Status open_game_log_window(Shell& shell) {
  ShellStatus result;
  if (shell.on_loop_thread()) {
    result = show_or_create(shell);
  } else {
    auto done = std::make_shared<std::promise<ShellStatus>>();
    auto answer = done->get_future();
    shell.post([&shell, done] { done->set_value(show_or_create(shell)); });
    result = answer.get();
  }
  if (!result) return unexpected(LauncherError::minecraft(result.error()));
  return {};
}

}  // namespace velk::shell
