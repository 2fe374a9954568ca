#include "bin/swap.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "downloader/fs_ops.h"
#include "platform/file_lock.h"
#include "portable_update/installed_executable.h"
#include "portable_update/staging.h"

namespace velk {
namespace {

LauncherError last_os_error() {
  return filesystem_error_from_errno(errno);
}

std::string file_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Copies everything of `in`, from its start, to `out`, then gives `out` the mode and syncs it.
Status copy_bytes(int in, int out, mode_t mode, const std::function<void()>& after_first_block) {
  char buffer[64 * 1024];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(in, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(last_os_error());
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return unexpected(last_os_error());
      done += w;
    }
    if (offset == 0 && after_first_block) after_first_block();
    offset += n;
  }
  if (::fchmod(out, mode & 07777) != 0 || ::fsync(out) != 0) return unexpected(last_os_error());
  return {};
}

// Writes a whole, synced copy of the open file `in` at `to`, which must not exist yet (a
// link there is not followed). A failure after `to` was created removes it again.
Status write_copy(int in, const std::string& to, mode_t mode,
                  const std::function<void()>& after_first_block) {
  platform::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700));
  if (!out.valid()) return unexpected(last_os_error());
  Status written = copy_bytes(in, out.get(), mode, after_first_block);
  if (written && ::close(out.release()) != 0) written = unexpected(last_os_error());
  if (!written) (void)::unlink(to.c_str());
  return written;
}

void sync_folder(const std::string& folder) {
  platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

class Swap {
 public:
  Swap(const std::string& installed, const SwapOptions& options) : installed_(installed), options_(options) {}

  Expected<void, SwapFailure> run() {
    auto running = options_.running_executable();
    if (!running) return fail(std::move(running).error());
    running_ = std::move(*running);
    if (!contains(file_name_of(running_), kStagedMarker) || !swap_may_replace(installed_))
      return fail(LauncherError::launcher_update("Отказано в небезопасной замене файла"));
    // Held until this process ends: a normal start leaves the leftovers of a swap alone
    // while one runs. The copy reads this descriptor, whatever becomes of the name.
    auto running_file = options_.open_running_executable();
    if (!running_file) return fail(std::move(running_file).error());
    running_file_ = std::move(*running_file);
    // The installer holds it shared until it exits; a holder of it alone (a sweep, a broken
    // installer) would leave this swap's files unguarded once it lets go.
    const Status held = hold_running_file();
    step(SwapStep::Checked);

    // The running file could be renamed at once; waiting keeps the old launcher's
    // last moments on an unchanged file, and one that never ends keeps its file.
    if (!wait_for_old_launcher())
      return fail(LauncherError::launcher_update("Не удалось заменить запущенный файл лаунчера"));
    step(SwapStep::OldLauncherGone);
    // Nothing is changed unguarded: the player gets the old launcher back.
    if (!held) return fail_and_restart(held.error());

    struct stat info;
    if (::stat(installed_.c_str(), &info) != 0) return fail_and_restart(last_os_error());
    backup_ = backup_path_for(installed_);
    const std::string fresh = new_executable_path_for(installed_);
    // The old executable keeps a second name; the installed path is never without one.
    (void)::unlink(backup_.c_str());
    if (Status backed_up = make_backup(info.st_mode); !backed_up)
      return fail_and_restart(std::move(backed_up).error());
    step(SwapStep::BackupMade);

    (void)::unlink(fresh.c_str());  // left by a swap that was stopped
    Status copied =
        write_copy(running_file_.get(), fresh, info.st_mode, [this] { step(SwapStep::CopyStarted); });
    if (copied) step(SwapStep::CopyWritten);
    if (copied) copied = fs::rename(fresh, installed_);
    if (!copied) {
      (void)::unlink(fresh.c_str());
      (void)::unlink(backup_.c_str());
      return fail_and_restart(std::move(copied).error());
    }
    sync_folder(fs::parent_of(installed_));
    step(SwapStep::Replaced);

    Status started = options_.start_process(installed_, {"--cleanup-portable-update", running_, backup_});
    if (!started) return fail(std::move(started).error());
    step(SwapStep::Started);
    return {};
  }

 private:
  Status hold_running_file() const {
    if (::flock(running_file_.get(), LOCK_SH | LOCK_NB) != 0) return unexpected(last_os_error());
    return {};
  }

  bool wait_for_old_launcher() const {
    for (int attempt = 0; attempt < options_.wait_attempts; ++attempt) {
      if (!options_.old_launcher_running(installed_)) return true;
      std::this_thread::sleep_for(options_.wait_pause);
    }
    return !options_.old_launcher_running(installed_);
  }

  void step(SwapStep s) const {
    if (options_.on_step) options_.on_step(s);
  }

  static Unexpected<SwapFailure> fail(LauncherError error) {
    return unexpected(SwapFailure{std::move(error)});
  }

  // A second link where the file system allows one; elsewhere (FAT and exFAT, many
  // network and FUSE mounts, protected hard links) a whole copy, synced before the
  // installed path changes.
  Status make_backup(mode_t mode) const {
    if (::link(installed_.c_str(), backup_.c_str()) == 0) return {};
    platform::UniqueFd old(::open(installed_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!old.valid()) return unexpected(last_os_error());
    VELK_TRY(write_copy(old.get(), backup_, mode, [this] { step(SwapStep::BackupStarted); }));
    sync_folder(fs::parent_of(backup_));
    return {};
  }

  // The installed launcher is unchanged: the player gets it back instead of nothing,
  // told which version failed so that it does not install that one again by itself.
  Unexpected<SwapFailure> fail_and_restart(LauncherError error) const {
    std::vector<std::string> arguments;
    if (auto version = staged_executable_version(file_name_of(running_)))
      arguments = {std::string(kUpdateFailedArgument), std::move(*version)};
    const bool restarted = static_cast<bool>(options_.start_process(installed_, arguments));
    return unexpected(SwapFailure{std::move(error), restarted});
  }

  const std::string& installed_;
  const SwapOptions& options_;
  std::string running_;
  platform::UniqueFd running_file_;
  std::string backup_;
};

}  // namespace

const char* swap_step_name(SwapStep step) {
  switch (step) {
    case SwapStep::Checked:
      return "checked";
    case SwapStep::OldLauncherGone:
      return "old-launcher-gone";
    case SwapStep::BackupStarted:
      return "backup-started";
    case SwapStep::BackupMade:
      return "backup-made";
    case SwapStep::CopyStarted:
      return "copy-started";
    case SwapStep::CopyWritten:
      return "copy-written";
    case SwapStep::Replaced:
      return "replaced";
    case SwapStep::Started:
      return "started";
  }
  return "unknown";
}

bool SwapOptions::parent_runs_from(const std::string& installed) {
  // Once the parent has ended this process belongs to another one, whose executable
  // is not the installed launcher.
  struct stat parent, target;
  const std::string parent_exe = "/proc/" + std::to_string(::getppid()) + "/exe";
  if (::stat(parent_exe.c_str(), &parent) != 0 || ::stat(installed.c_str(), &target) != 0) return false;
  return parent.st_dev == target.st_dev && parent.st_ino == target.st_ino;
}

Expected<void, SwapFailure> apply_portable_update(const std::string& installed, const SwapOptions& options) {
  return Swap(installed, options).run();
}

}  // namespace velk
