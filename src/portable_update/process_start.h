// Starting the launcher's own executables (staged copy, swapped launcher) without waiting for them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "manifest_trust/error.h"

namespace velk {

/// Starts `program` with `arguments` (argument 0 is the program itself) in a session
/// of its own, with this process's environment, working directory and standard
/// streams but no other descriptor. Not waited for: it is reaped in the background.
/// LauncherUpdate with the system's text when it cannot be started.
Status start_detached_process(const std::string& program, const std::vector<std::string>& arguments);

using ProcessStarter =
    std::function<Status(const std::string& program, const std::vector<std::string>& arguments)>;

/// The running executable's path as the system reports it (/proc/self/exe);
/// Filesystem with the system's text on failure.
Result<std::string> current_executable_path();

}  // namespace velk
