// velk-launcher: the desktop launcher.
//
//   velk-launcher [--automation]
//   velk-launcher --apply-portable-update <installed executable>
//   velk-launcher --cleanup-portable-update <staged executable> <backup>
//   velk-launcher --portable-update-failed <version>   (started by a swap that failed)
//
// --automation lets WebDriver drive the main window; builds without VELK_AUTOMATION refuse it.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bin/entry_point.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  velk::shell::StartOptions options;
  options.failed_update_version = velk::failed_update_version(std::vector<std::string>(argv, argv + argc));
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--automation") continue;
#ifdef VELK_AUTOMATION
    options.automation = true;
#else
    std::fprintf(stderr, "velk-launcher: --automation is not available in this build\n");
    return 2;
#endif
  }
  return velk::run_entry_point(argc, argv, [&options](std::function<void()> after_startup) {
    options.after_startup = std::move(after_startup);
    velk::shell::start_application(options);
    return 0;
  });
}
