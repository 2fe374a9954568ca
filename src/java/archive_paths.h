// The path rules an archive entry must pass before anything is written for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk {

// The stored name of a ZIP entry as a "/"-joined relative path with "." and cancelled ".."
// components resolved; nullopt when it holds a NUL, starts with a root, drive or share
// ("/x", "\x", "C:x", "C:\x", "\\server\share") or climbs above its start. "/" and "\" both
// separate components.
std::optional<std::string> zip_enclosed_name(std::string_view stored);

// Absolute in the sense every platform shares: a drive with a root ("C:\x", "C:/x") or a
// network share ("\\server\share", "//server/share"). A single leading "/" is not: such tar
// entries are written under the destination without it.
bool is_absolute_archive_path(std::string_view path);

// Whether any component ("/" and "\" both separate) is "..".
bool has_parent_component(std::string_view path);

// The path relative to the destination: leading "/" and "." components dropped ("" when nothing
// is left). The caller has refused absolute paths and ".." components.
std::string tar_relative_path(std::string_view path);

}  // namespace velk
