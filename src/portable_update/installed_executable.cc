#include "portable_update/installed_executable.h"

#include <sys/stat.h>

#include <string_view>

#include "portable_update/elf_header.h"
#include "portable_update/staging.h"

namespace velk {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

bool swap_may_replace(const std::string& installed) {
  if (installed.empty() || installed.front() != '/') return false;
  struct stat info;
  if (::stat(installed.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0)
    return false;
  const std::string name = installed.substr(installed.rfind('/') + 1);
  if (contains(name, kStagedMarker) || contains(name, kBackupSuffix)) return false;
  return has_elf_magic(read_file_prefix(installed));
}

}  // namespace velk
