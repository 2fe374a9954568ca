#include "portable_update/staging.h"

#include "downloader/fs_ops.h"
#include "portable_update/launcher_version.h"

namespace velk {

bool is_file_safe_version(std::string_view version) {
  if (version.empty() || version.find("..") != std::string_view::npos) return false;
  for (char c : version) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         c == '.' || c == '+' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

StagingPaths staging_paths(const std::string& folder, std::string_view version) {
  const std::string name = std::string(kStagedNamePrefix) + std::string(version) + std::string(kStagedMarker);
  return {fs::join(folder, name + std::string(kPartialSuffix)),
          fs::join(folder, name + std::string(kExecutableSuffix))};
}

std::optional<std::string> staged_executable_version(std::string_view name) {
  const std::string suffix = std::string(kStagedMarker) + std::string(kExecutableSuffix);
  if (!name.starts_with(kStagedNamePrefix) || !name.ends_with(suffix)) return std::nullopt;
  if (name.size() < kStagedNamePrefix.size() + suffix.size()) return std::nullopt;
  const std::string_view version =
      name.substr(kStagedNamePrefix.size(), name.size() - kStagedNamePrefix.size() - suffix.size());
  if (!is_file_safe_version(version) || !parse_launcher_version(version)) return std::nullopt;
  return std::string(version);
}

bool is_staged_executable_name(std::string_view name) {
  return staged_executable_version(name).has_value();
}

std::string backup_path_for(const std::string& installed) {
  return installed + std::string(kBackupSuffix);
}

std::string new_executable_path_for(const std::string& installed) {
  return installed + std::string(kNewSuffix);
}

}  // namespace velk
