#include "app/bootstrap.h"

#include "downloader/fs_ops.h"

namespace velk {

Status bootstrap_launcher(Application& app) {
  // The page calls this as it loads: presses begun by a page that was before it never end.
  app.page_play_flows.end_all();
  auto folder = app.data_folder();
  if (!folder) return unexpected(LauncherError::filesystem(folder.error()));
  for (const char* name : {"profiles", "cache", "runtimes"}) {
    const std::string path = fs::join(*folder, name);
    VELK_TRY(app.blocking.run([&] { return fs::create_directories(path); }));
  }
  // The diagnostic log's folder is the launcher's alone: a link there is not followed.
  const std::string logs = fs::join(*folder, "logs");
  return app.blocking.run([&] { return fs::make_own_folder(logs); });
}

}  // namespace velk
