// The game's Java process: started detached in its own process group with both
// output streams on pipes, ended and reaped through its pidfd.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manifest_trust/error.h"
#include "platform/file_lock.h"

namespace velk {

// Minecraft "Процесс не получил PID".
LauncherError missing_pid_error();
// Minecraft "Не удалось подключить stdout Minecraft".
LauncherError stdout_attach_error();
// Minecraft "Не удалось подключить stderr Minecraft".
LauncherError stderr_attach_error();

struct GameLaunch {
  std::string program;  // a path, not searched
  std::vector<std::string> arguments;
  std::string working_directory;
  // Set in the game's environment over the inherited variables of the same names.
  std::vector<std::pair<std::string, std::string>> variables;
};

// The started game. Dropping it neither ends the game nor waits for it.
class GameProcess {
 public:
  GameProcess() = default;
  GameProcess(pid_t pid, platform::UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  GameProcess(GameProcess&&) noexcept = default;
  GameProcess& operator=(GameProcess&&) noexcept = default;

  uint32_t pid() const { return static_cast<uint32_t>(pid_); }
  // Readable once the process has exited.
  int pidfd() const { return pidfd_.get(); }

  // Kills the process (SIGKILL) unless it has been reaped; a failure is ignored.
  void terminate();
  // Waits for the exit and reaps it. Answers the exit code; 1 when terminate()
  // ended it; 128 + signal for another signal death; nothing when waiting failed.
  std::optional<int32_t> wait();

 private:
  pid_t pid_ = -1;
  platform::UniqueFd pidfd_;
  bool terminated_ = false;
  bool reaped_ = false;
};

struct StartedGame {
  GameProcess process;
  platform::UniqueFd stdout_pipe;
  platform::UniqueFd stderr_pipe;
};

// Starts the program with no input, stdout and stderr on pipes, an empty signal
// mask with SIGPIPE and SIGCHLD at their defaults, in its own process group, and
// no launcher descriptor beyond the three. Fails with Minecraft and the system's
// text when it cannot be started; a failure once it runs kills and reaps it.
Result<StartedGame> start_game_process(const GameLaunch& launch);

// `environment` ("NAME=VALUE" entries) with every given variable replacing the
// entries of its name, appended in the given order.
std::vector<std::string> game_environment(const std::vector<std::string>& environment,
                                          const std::vector<std::pair<std::string, std::string>>& variables);

}  // namespace velk
