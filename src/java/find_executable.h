// Finding the Java executable inside an unpacked runtime.
#pragma once

#include <optional>
#include <string>

#include "manifest_trust/error.h"

namespace velk {

// `runtime_dir`/`executable_path` when that is a regular file (links followed). Otherwise the
// first regular file (not a link) found walking the directory depth-first, at most five levels
// below it and in the order the file system lists entries, whose path ends with
// `executable_path` component by component ("/" and "\" both separate, case counts).
// Unreadable entries are skipped. Nothing found: nullopt.
std::optional<std::string> find_java_executable(const std::string& runtime_dir,
                                                const std::string& executable_path);

// The found path, or JavaArchive "java executable отсутствует в архиве".
Result<std::string> require_java_executable(std::optional<std::string> found);

}  // namespace velk
