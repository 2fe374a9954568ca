// Test helper: the states of this process's children, from /proc.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace velk::testing {

// The state letter of each child of this process ('Z' for one that ended and was not reaped).
// A process that ends while it is listed is left out.
inline std::vector<char> child_states() {
  std::vector<char> states;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // getline turns a read of a vanished process into a failed stream, not an exception.
    std::ifstream in(it->path() / "stat");
    std::string stat;
    if (!std::getline(in, stat, '\0')) continue;
    const size_t close = stat.rfind(')');
    char state = 0;
    int parent = 0;
    if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
        parent == ::getpid())
      states.push_back(state);
  }
  return states;
}

}  // namespace velk::testing
