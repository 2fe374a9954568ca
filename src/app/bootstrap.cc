#include "app/bootstrap.h"

#include "downloader/fs_ops.h"

namespace velk {

Status bootstrap_launcher(Application& app) {
  auto folder = app.data_folder();
  if (!folder) return unexpected(LauncherError::filesystem(folder.error()));
  for (const char* name : {"profiles", "cache", "runtimes", "logs"}) {
    const std::string path = fs::join(*folder, name);
    VELK_TRY(app.blocking.run([&] { return fs::create_directories(path); }));
  }
  return {};
}

}  // namespace velk
