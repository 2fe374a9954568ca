#include "downloader/link_check.h"

#include <sys/stat.h>

#include "downloader/path_match.h"

namespace velk {

Status check_no_link_components(const std::string& base, std::string_view relative) {
  std::string path = base;
  for (std::string_view component : path_components(relative)) {
    if (component != ".") {
      if (path.empty() || path.back() != '/') path += '/';
      path += component;
    }
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) continue;  // missing or unreadable parts pass
    if (S_ISLNK(info.st_mode)) return unexpected(LauncherError::unsafe_path(std::string(relative)));
  }
  return {};
}

}  // namespace velk
