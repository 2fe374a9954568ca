// File-system steps of profile preparation, each answering a LauncherError
// with the system's text on failure. They block; callers run them on the pool.
#pragma once

#include <string>

#include "manifest_trust/error.h"

namespace velk::fs {

// Attribute reads, links followed.
bool is_regular_file(const std::string& path);
bool exists(const std::string& path);
// Whether a symbolic link itself stands at the path.
bool is_link(const std::string& path);
// Whether a regular file itself stands at the path: no link is followed.
bool is_plain_file(const std::string& path);
// Whether a regular file itself stands at the path and has no other name (no hard link).
bool is_sole_plain_file(const std::string& path);

Status create_directories(const std::string& path);
// The same, but when a file (anything but a folder) stands at the path or at one of its
// parents, the failure names it: the system text, ", файл " and the path in the way.
Status create_directories_naming_obstacle(const std::string& path);
// A folder of the launcher's own: a link standing there is replaced by a real folder
// (platform::make_own_folder).
Status make_own_folder(const std::string& path);
Status rename(const std::string& from, const std::string& to);
Status remove_file(const std::string& path);
// Removes whatever stands at the path, a folder with everything in it included.
Status remove_all(const std::string& path);
// The same for what an archive was unpacked into: a folder there may deny its owner the right
// to change it (the archive's mode), so such folders are opened up when the removal fails.
Status remove_unpacked_tree(const std::string& path);
Status hard_link(const std::string& target, const std::string& link);
// Copies the content to `to` through a temporary file beside it (replacing one that exists).
Status copy_file(const std::string& from, const std::string& to);
// The temporary file's name is the target's followed by this; a killed copy leaves it behind.
inline constexpr char kCopySuffix[] = ".velk-copy";

// Writes every byte to an open descriptor, retrying short writes.
Status write_all(int fd, const char* data, size_t size);

std::string parent_of(const std::string& path);
std::string join(const std::string& base, const std::string& relative);

}  // namespace velk::fs
