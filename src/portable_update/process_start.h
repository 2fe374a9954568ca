// Starting the launcher's own executables (staged copy, swapped launcher) without waiting for them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "manifest_trust/error.h"
#include "platform/file_lock.h"

namespace velk {

/// Starts `program` with `arguments` (argument 0 is the program itself) in a session
/// of its own, with this process's environment, working directory and standard
/// streams but no other descriptor. Not waited for: it is reaped in the background.
/// LauncherUpdate with the system's text when it cannot be started.
Status start_detached_process(const std::string& program, const std::vector<std::string>& arguments);

using ProcessStarter =
    std::function<Status(const std::string& program, const std::vector<std::string>& arguments)>;

/// As start_detached_process, but runs the open executable file `program` itself (the
/// file that was checked, whatever its path names by then), with `name` as argument 0.
Status start_detached_executable(int program, const std::string& name,
                                 const std::vector<std::string>& arguments);

using ExecutableStarter =
    std::function<Status(int program, const std::string& name, const std::vector<std::string>& arguments)>;

/// The running executable's path as the system reports it (/proc/self/exe);
/// Filesystem with the system's text on failure.
Result<std::string> current_executable_path();

/// The running executable itself, open for reading: the file that runs, even when its path
/// names another file by now or none. Filesystem with the system's text on failure.
Result<platform::UniqueFd> open_current_executable();

}  // namespace velk
