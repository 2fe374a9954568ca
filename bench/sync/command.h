// Runs other programs for the benchmark: timed, with their peak memory.
#pragma once

#include <string>
#include <vector>

namespace velk::bench {

struct CommandRun {
  int exit_code = -1;  // -1 when it could not start or was killed
  double seconds = 0;
  long peak_rss_kib = 0;  // the child's VmHWM, as the kernel hands it to wait4
};

// Runs argv (argv[0] looked up in PATH) to its end with standard output and
// error going to `log_path`; `env` entries ("NAME=value") are added to ours.
CommandRun run_command(const std::vector<std::string>& argv, const std::string& log_path = "/dev/null",
                       const std::vector<std::string>& env = {});

// Starts argv without waiting; answers its pid, or -1.
int start_command(const std::vector<std::string>& argv, const std::string& log_path);

}  // namespace velk::bench
