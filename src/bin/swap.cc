#include "bin/swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "downloader/fs_ops.h"
#include "platform/file_lock.h"
#include "portable_update/elf_header.h"
#include "portable_update/staging.h"

namespace velk {
namespace {

// Where the new executable is written before it is renamed over the installed one.
constexpr std::string_view kNewSuffix = ".velk-new";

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

// A regular file (links followed) with an execute bit and the ELF magic, which is
// neither a staged copy nor a backup.
bool is_installed_executable(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0) return false;
  const std::string name = file_name_of(path);
  if (contains(name, kStagedMarker) || contains(name, kBackupSuffix)) return false;
  return has_elf_magic(read_file_prefix(path));
}

Status copy_executable(const std::string& from, const std::string& to, mode_t mode,
                       const std::function<void(SwapStep)>& on_step) {
  platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return unexpected(last_os_error());
  platform::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0700));
  if (!out.valid()) return unexpected(last_os_error());
  char buffer[64 * 1024];
  bool first = true;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(last_os_error());
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return unexpected(last_os_error());
      done += w;
    }
    if (first && on_step) on_step(SwapStep::CopyStarted);
    first = false;
  }
  if (::fchmod(out.get(), mode & 07777) != 0 || ::fsync(out.get()) != 0) return unexpected(last_os_error());
  if (::close(out.release()) != 0) return unexpected(last_os_error());
  return {};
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
    if (!contains(file_name_of(running_), kStagedMarker) || installed_.empty() || installed_.front() != '/' ||
        !is_installed_executable(installed_))
      return fail(LauncherError::launcher_update("Отказано в небезопасной замене файла"));
    step(SwapStep::Checked);

    // The running file could be renamed at once; waiting keeps the old launcher's
    // last moments on an unchanged file, and one that never ends keeps its file.
    if (!wait_for_old_launcher())
      return fail(LauncherError::launcher_update("Не удалось заменить запущенный файл лаунчера"));
    step(SwapStep::OldLauncherGone);

    struct stat info;
    if (::stat(installed_.c_str(), &info) != 0) return fail_and_restart(last_os_error());
    backup_ = backup_path_for(installed_);
    const std::string fresh = installed_ + std::string(kNewSuffix);
    // The old executable keeps a second name; the installed path is never without one.
    (void)::unlink(backup_.c_str());
    if (::link(installed_.c_str(), backup_.c_str()) != 0) return fail_and_restart(last_os_error());
    step(SwapStep::BackupMade);

    Status copied = copy_executable(running_, fresh, info.st_mode, options_.on_step);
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

  // The installed launcher is unchanged: the player gets it back instead of nothing.
  Unexpected<SwapFailure> fail_and_restart(LauncherError error) const {
    const bool restarted = static_cast<bool>(options_.start_process(installed_, {}));
    return unexpected(SwapFailure{std::move(error), restarted});
  }

  const std::string& installed_;
  const SwapOptions& options_;
  std::string running_;
  std::string backup_;
};

}  // namespace

const char* swap_step_name(SwapStep step) {
  switch (step) {
    case SwapStep::Checked:
      return "checked";
    case SwapStep::OldLauncherGone:
      return "old-launcher-gone";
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
