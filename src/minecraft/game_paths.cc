#include "minecraft/game_paths.h"

#include "downloader/fs_ops.h"
#include "manifest_trust/safe_path.h"

namespace velk {

Result<std::string> join_metadata_path(const std::string& base, std::string_view relative) {
  if (!safe_relative_path(relative))
    return unexpected(LauncherError::minecraft("Небезопасный путь в метаданных: " + std::string(relative)));
  return fs::join(base, std::string(relative));
}

Result<std::string> url_path_segment(std::string_view text) {
  const bool dot_segment = text == "." || text == "..";
  if (text.empty() || dot_segment || text.find_first_of("/\\?#%") != std::string_view::npos)
    return unexpected(
        LauncherError::minecraft("Недопустимая версия в адресе загрузки: " + std::string(text)));
  return std::string(text);
}

}  // namespace velk
