// File names of a staged update: the staging folder's files and the swap's backup.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk {

inline constexpr std::string_view kStagedNamePrefix = "VELK-Launcher-";
// Every staged file name holds it; the swap mode runs only from such a file.
inline constexpr std::string_view kStagedMarker = ".velk-update";
inline constexpr std::string_view kPartialSuffix = ".partial";
// Appended to the installed executable's path; Windows replaces the extension instead.
inline constexpr std::string_view kBackupSuffix = ".velk-backup";
// Appended to the installed executable's path: the new executable, written beside the
// installed one before it is renamed over it.
inline constexpr std::string_view kNewSuffix = ".velk-new";
// What an executable's name ends with on this system (".exe" on Windows).
inline constexpr std::string_view kExecutableSuffix = "";

/// A version text that may become part of a file name: only 0-9 A-Z a-z . + -,
/// not empty, and no "..".
bool is_file_safe_version(std::string_view version);

struct StagingPaths {
  std::string partial;  // the download in progress
  std::string staged;   // the verified executable
};

/// "VELK-Launcher-<version>.velk-update" (+ ".partial" / + the executable suffix) in `folder`.
/// REQUIRES: is_file_safe_version(version).
StagingPaths staging_paths(const std::string& folder, std::string_view version);

/// True for the name of a staged executable of a valid, file-safe version.
bool is_staged_executable_name(std::string_view name);

/// The version in the name of a staged executable; nothing for any other name.
std::optional<std::string> staged_executable_version(std::string_view name);

/// `installed` + ".velk-backup".
std::string backup_path_for(const std::string& installed);

/// `installed` + ".velk-new".
std::string new_executable_path_for(const std::string& installed);

}  // namespace velk
