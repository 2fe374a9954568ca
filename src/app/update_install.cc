#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "app/launcher_notice.h"
#include "app/update_commands.h"
#include "downloader/fs_ops.h"
#include "portable_update/download.h"
#include "portable_update/installed_executable.h"
#include "portable_update/staging.h"
#include "portable_update/validate.h"

namespace velk {
namespace {

http::ClientOptions payload_client_options(http::ClientOptions base) {
  base.user_agent.clear();
  base.connect_timeout = std::chrono::seconds(10);
  base.request_timeout = std::chrono::seconds(180);
  return base;
}

// The swap writes the new executable beside the installed one and renames it over it.
// Without that right the update would download and close on every start, since the
// page installs a found update by itself.
Status check_folder_writable(const std::string& folder) {
  std::string probe = fs::join(folder, ".velk-write-check-XXXXXX");
  const int fd = ::mkstemp(probe.data());
  if (fd < 0)
    return unexpected(LauncherError::launcher_update("Нет прав на запись в папку лаунчера: " +
                                                     filesystem_error_from_errno(errno).detail));
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

// The swap refuses such a file and restarts nothing: the player would be left with no
// launcher after every download.
Status check_swap_may_replace(const std::string& running) {
  if (swap_may_replace(running)) return {};
  return unexpected(
      LauncherError::launcher_update("обновление не может заменить файл, из которого запущен лаунчер (" +
                                     running + "); играть можно на этой версии"));
}

// The installed file as it was checked: the swap must replace that one and no other.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

Result<FileIdentity> identity_of(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return unexpected(filesystem_error_from_errno(errno));
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// An install that waited for play must not step back over what another launcher installed
// meanwhile (a newer version, say): it leaves that one alone and drops its own download,
// which is no longer the next step. The staged file goes only while it is still ours.
Status check_installed_unchanged(const std::string& installed, const FileIdentity& checked, int held,
                                 const std::string& staged) {
  auto now = identity_of(installed);
  if (now && *now == checked) return {};
  struct stat ours, named;
  if (::fstat(held, &ours) == 0 && ::lstat(staged.c_str(), &named) == 0 && ours.st_dev == named.st_dev &&
      ours.st_ino == named.st_ino)
    (void)::unlink(staged.c_str());
  return unexpected(LauncherError::launcher_update(
      "файл лаунчера заменил другой запущенный лаунчер; это обновление не установлено, перезапустите "
      "лаунчер, чтобы открыть установленную версию"));
}

LauncherError failed_swap_error() {
  return LauncherError::launcher_update(
      "не удалось заменить файл лаунчера, работает прежняя версия; перезапустите лаунчер, чтобы "
      "попробовать снова");
}

// Waits for the play activity to end, telling every window once that it waits (and `waited`).
Status close_play_when_idle(Application& app, bool& waited) {
  const bool closed = app.play_activity->close_when_idle([&app, &waited] {
    waited = true;
    if (app.events) app.events->emit("launcher-update-waiting", EventPayload::object());
  });
  if (closed) return {};
  return unexpected(LauncherError::launcher_update("обновление лаунчера уже устанавливается"));
}

// A swap that does not start leaves this launcher running: play is allowed again.
struct OpenGateOnFailure {
  PlayActivity& activity;
  bool leaving = false;
  ~OpenGateOnFailure() {
    if (!leaving) activity.reopen();
  }
};

}  // namespace

Status install_launcher_update(Application& app, PendingUpdate& pending, const UpdateRuntime& runtime) {
  std::optional<PortableUpdate> taken = pending.take();
  if (!taken) return unexpected(LauncherError::launcher_update("сначала проверьте наличие обновления"));
  const PortableUpdate update = std::move(*taken);
  VELK_TRY(validate_portable_update(update, runtime.settings));
  // The page installs a found update by itself at every start: a swap that failed would
  // otherwise download and restart again and again.
  if (runtime.failed_update_version == update.version) return unexpected(failed_swap_error());
  VELK_TRY_ASSIGN(running, runtime.running_executable());
  VELK_TRY(app.blocking.run([&] { return check_folder_writable(fs::parent_of(running)); }));
  VELK_TRY(app.blocking.run([&] { return check_swap_may_replace(running); }));
  VELK_TRY_ASSIGN(checked, app.blocking.run([&] { return identity_of(running); }));

  auto data_folder = runtime.local_data_folder();
  if (!data_folder) return unexpected(LauncherError::launcher_update(data_folder.error()));
  const std::string folder = fs::join(*data_folder, "updates");
  VELK_TRY(app.blocking.run([&] { return fs::create_directories(folder); }));
  const StagingPaths paths = staging_paths(folder, update.version);
  VELK_TRY_ASSIGN(partial, app.blocking.run([&] { return claim_partial_file(paths); }));

  const http::Client client(payload_client_options(app.http_options));
  // Held until the swap has been started, however long play lasts: a second launcher started
  // meanwhile must not sweep it away as a stopped swap's leftover, nor download over it.
  VELK_TRY_ASSIGN(held, download_update(update, paths, std::move(partial), client, app.events));

  // Exiting would end a running game's protected-files watch and log capture, or cut off a
  // play press in the middle: the swap waits until they are over, and refuses new presses.
  bool waited = false;
  VELK_TRY(close_play_when_idle(app, waited));
  OpenGateOnFailure gate{*app.play_activity};
  // Started as it was checked: through the checked descriptor, never the name again,
  // which could be made to name another file in between.
  VELK_TRY_ASSIGN(staged, app.blocking.run([&] { return open_staged_executable(paths, update); }));
  VELK_TRY(app.blocking.run(
      [&] { return check_installed_unchanged(running, checked, held.get(), paths.staged); }));
  VELK_TRY(runtime.start_process(staged.get(), paths.staged, {"--apply-portable-update", running}));
  gate.leaving = true;
  // The windows close now, right after the play this install waited for: what the player was
  // told at its end goes to the launcher that starts next (after this one has ended), which says
  // it. A notice that cannot be written is not worth keeping the player on the old version.
  if (auto notice = app.page_play_flows.notice(); waited && notice && app.data_folder)
    if (auto folder = app.data_folder())
      (void)app.blocking.run([&] { return write_launcher_notice(*folder, *notice); });
  if (app.request_exit)
    app.request_exit(0);
  else
    std::exit(0);  // no desktop shell to ask: the staged copy waits for this process to end
  return {};
}

Result<std::string> install_launcher_update_answer(Application& app, PendingUpdate& pending,
                                                   const UpdateRuntime& runtime) {
  VELK_TRY(install_launcher_update(app, pending, runtime));
  return std::string("null");
}

}  // namespace velk
