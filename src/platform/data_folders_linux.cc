#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/data_folders.h"

namespace velk::platform {
namespace {

// The XDG data home: only an absolute $XDG_DATA_HOME counts, else ~/.local/share.
Expected<std::string, std::string> data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg);
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] == '/' ? home : "";
  if (base.empty()) {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
      base = entry->pw_dir;
  }
  if (base.empty()) return unexpected(std::string("unknown path"));
  return base + "/.local/share";
}

}  // namespace

Expected<std::string, std::string> application_data_folder() {
  auto home = data_home();
  if (!home) return home;
  return *home + "/" + kApplicationIdentifier;
}

Expected<std::string, std::string> local_data_folder() {
  return application_data_folder();
}

}  // namespace velk::platform
