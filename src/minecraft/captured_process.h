// Runs a helper program to its end with no input, reading both output streams so
// neither pipe can fill up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace velk {

struct ProcessOutcome {
  bool signalled = false;    // ended by a signal rather than by exiting
  int code = 0;              // the exit code, or the signal number
  std::string error_output;  // standard error, its last MiB at most; standard output is dropped
};

// Starts `program` (a path, not searched) with `args` in `working_directory`, standard
// input on /dev/null, and waits for its end. Fails with the system's text when it cannot
// be started, read or awaited.
Expected<ProcessOutcome, std::string> run_captured_process(const std::string& program,
                                                           const std::vector<std::string>& args,
                                                           const std::string& working_directory);

// "exit code: N" or, for a death by signal, "signal: N".
std::string exit_status_text(const ProcessOutcome& outcome);

// The text (invalid UTF-8 replaced by U+FFFD) split at "\n" (a "\r" before it dropped,
// no empty line after a final line end); the last `count` lines joined with "\n".
std::string last_lines(std::string_view bytes, size_t count);

}  // namespace velk
