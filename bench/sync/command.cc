#include "command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string_view>

extern char** environ;

namespace velk::bench {
namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

int spawn(const std::vector<std::string>& argv, const std::string& log_path,
          const std::vector<std::string>& env) {
  std::vector<std::string> args = argv, environment;
  for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
  environment.insert(environment.end(), env.begin(), env.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::vector<char*> arg_pointers = pointers(args), env_pointers = pointers(environment);
  pid_t pid = -1;
  if (posix_spawnp(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(), env_pointers.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

CommandRun run_command(const std::vector<std::string>& argv, const std::string& log_path,
                       const std::vector<std::string>& env) {
  CommandRun run;
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = spawn(argv, log_path, env);
  if (pid < 0) return run;
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.peak_rss_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

int start_command(const std::vector<std::string>& argv, const std::string& log_path) {
  return spawn(argv, log_path, {});
}

}  // namespace velk::bench
