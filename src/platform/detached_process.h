// Starting a program that the launcher does not wait for.
#pragma once

#include <string>
#include <vector>

namespace velk::platform {

struct DetachedStart {
  bool search_path = false;      // find the program on PATH
  bool stdin_from_null = false;  // instead of inheriting standard input
  bool new_session = false;      // so the launcher's exit never takes it down
};

// Starts `program` with `arguments` (argument 0 is the program itself), this
// process's environment and working directory, default signal handling and no
// descriptor of ours beyond the standard streams. It is reaped in the background
// so no zombie stays. Answers 0, or the system's error number.
int start_detached(const std::string& program, const std::vector<std::string>& arguments, DetachedStart how);

// As start_detached, but runs the open executable file `program` itself (an ELF program;
// the descriptor may be close-on-exec), whatever its path names by then, with `name` as its
// argument 0. Answers 0, or the system's error number.
int start_detached_file(int program, const std::string& name, const std::vector<std::string>& arguments,
                        DetachedStart how);

}  // namespace velk::platform
