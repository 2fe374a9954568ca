#include "minecraft/game_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

extern char** environ;

namespace velk {
namespace {

using platform::UniqueFd;

std::string system_text(int error) {
  return std::strerror(error);
}

int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Kills and reaps a process started here that the launch cannot hand over.
void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The posix_spawn attributes and file actions, released when the start is done.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(LauncherError::minecraft(system_text(errno)));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

LauncherError missing_pid_error() {
  return LauncherError::minecraft("Процесс не получил PID");
}
LauncherError stdout_attach_error() {
  return LauncherError::minecraft("Не удалось подключить stdout Minecraft");
}
LauncherError stderr_attach_error() {
  return LauncherError::minecraft("Не удалось подключить stderr Minecraft");
}

void GameProcess::terminate() {
  if (reaped_ || !pidfd_.valid()) return;
  if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) == 0) terminated_ = true;
}

std::optional<int32_t> GameProcess::wait() {
  if (reaped_ || !pidfd_.valid()) return std::nullopt;
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED) != 0) {
    if (errno != EINTR) return std::nullopt;
  }
  reaped_ = true;
  if (info.si_code == CLD_EXITED) return static_cast<int32_t>(info.si_status);
  if (terminated_ && info.si_status == SIGKILL) return 1;
  return 128 + info.si_status;
}

std::vector<std::string> game_environment(const std::vector<std::string>& environment,
                                          const std::vector<std::pair<std::string, std::string>>& variables) {
  std::vector<std::string> result;
  for (const std::string& entry : environment) {
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& variable : variables) replaced = replaced || variable.first == name;
    if (!replaced) result.push_back(entry);
  }
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

Result<StartedGame> start_game_process(const GameLaunch& launch) {
  auto out = make_pipe();
  if (!out) return unexpected(out.error());
  auto err = make_pipe();
  if (!err) return unexpected(err.error());

  SpawnSetup setup;
  sigset_t mask;
  sigemptyset(&mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&setup.attributes, &mask);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                  POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_USEVFORK);
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out->write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err->write.get(), 2);
  // Whatever another part of the launcher opened without close-on-exec stays behind.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  posix_spawn_file_actions_addchdir_np(&setup.actions, launch.working_directory.c_str());

  std::vector<std::string> args = {launch.program};
  args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> inherited;
  for (char** e = environ; *e; ++e) inherited.emplace_back(*e);
  std::vector<std::string> env = game_environment(inherited, launch.variables);
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, launch.program.c_str(), &setup.actions, &setup.attributes,
                                    argv.data(), envp.data());
  if (spawned != 0) return unexpected(LauncherError::minecraft(system_text(spawned)));
  if (pid <= 0) return unexpected(missing_pid_error());
  UniqueFd pidfd(open_pidfd(pid));  // close-on-exec by itself
  if (!pidfd.valid()) {
    const int error = errno;
    kill_and_reap(pid);
    return unexpected(LauncherError::minecraft(system_text(error)));
  }
  return StartedGame{GameProcess(pid, std::move(pidfd)), std::move(out->read), std::move(err->read)};
}

}  // namespace velk
