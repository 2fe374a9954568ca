#include "portable_update/download.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "downloader/file_digest.h"
#include "downloader/fs_ops.h"
#include "portable_update/elf_header.h"
#include "portable_update/validate.h"

namespace velk {
namespace {

LauncherError last_os_error() {
  return filesystem_error_from_errno(errno);
}

// Removes the partial file; a file already gone counts as removed.
Status remove_partial(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return unexpected(last_os_error());
  return {};
}

// The failure `error`, after the partial file has gone; a failed removal wins.
Unexpected<LauncherError> remove_partial_and_fail(const std::string& path, LauncherError error) {
  if (Status removed = remove_partial(path); !removed) return unexpected(std::move(removed).error());
  return unexpected(std::move(error));
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(last_os_error());
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The verified download `writing` (under the exclusive lock of the download), opened again for
// reading under a shared lock, as a swap holds the file it runs from: a normal start of another
// launcher then spares it. The download's own lock is turned into a shared one first, so the
// file is not left unlocked on the way (the system keeps no promise for the turn itself).
Result<platform::UniqueFd> hold_for_start(int writing) {
  if (::flock(writing, LOCK_SH) != 0) return unexpected(last_os_error());
  const std::string same_file = "/proc/self/fd/" + std::to_string(writing);
  platform::UniqueFd reading(::open(same_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!reading.valid()) return unexpected(last_os_error());
  if (::flock(reading.get(), LOCK_SH | LOCK_NB) != 0) return unexpected(last_os_error());
  return reading;
}

// Removes the staged executable of this version unless another launcher holds it: one that
// waits to start it, or a swap that runs from it. A link there is removed, never followed.
Status remove_unheld_staged(const std::string& staged) {
  platform::UniqueFd file(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.valid() && ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return unexpected(LauncherError::launcher_update(
          "это обновление уже устанавливает другой запущенный лаунчер; играть можно на этой версии"));
    return unexpected(last_os_error());
  }
  if (::unlink(staged.c_str()) != 0 && errno != ENOENT) return unexpected(last_os_error());
  return {};
}

// Nothing is wrong with the files: another launcher on this data folder downloads this version.
LauncherError downloaded_elsewhere_error() {
  return LauncherError::launcher_update(
      "это обновление уже загружает другой запущенный лаунчер; играть можно на этой версии");
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

class Download {
 public:
  Download(const PortableUpdate& update, const StagingPaths& paths, platform::UniqueFd partial,
           EventSink* events)
      : update_(update), paths_(paths), partial_(std::move(partial)), events_(events) {}

  Result<platform::UniqueFd> run(const http::Client& client) {
    // The URL as the parser writes it, whose host is the one the check compared: libcurl reads
    // some texts otherwise (a backslash before an "@", say) and would fetch them from another host.
    auto url = parse_update_url(update_.url);
    if (!url) return remove_partial_and_fail(paths_.partial, std::move(url).error());
    http::Request request;
    request.url = url->href();
    http::BodyHandlers handlers;
    handlers.on_head = [&](const http::ResponseHead& head) { return check_head(head); };
    handlers.on_chunk = [&](std::string_view chunk) { return take_chunk(chunk); };
    auto head = client.get(request, handlers);
    if (!head) {
      // Bytes already written stay for the next install of this version to remove.
      if (!body_started_ || stopped_here_) VELK_TRY(remove_partial(paths_.partial));
      return unexpected(std::move(head).error());
    }
    return finish();
  }

 private:
  Status check_head(const http::ResponseHead& head) {
    if (head.content_length && *head.content_length != update_.size) {
      stopped_here_ = true;
      return unexpected(LauncherError::launcher_update("Размер обновления на сервере изменился"));
    }
    return {};
  }

  Status take_chunk(std::string_view chunk) {
    body_started_ = true;
    downloaded_ = saturating_add(downloaded_, chunk.size());
    if (downloaded_ > kMaxUpdateSize || downloaded_ > update_.size) {
      stopped_here_ = true;
      return unexpected(LauncherError::launcher_update("Обновление превышает объявленный размер"));
    }
    digest_.update(chunk);
    if (header_.size() < kElfHeaderPrefix) header_.append(chunk.substr(0, kElfHeaderPrefix - header_.size()));
    VELK_TRY(write_all(partial_.get(), chunk));
    if (events_)
      events_->emit("launcher-update-progress", update_progress_payload(downloaded_, update_.size));
    return {};
  }

  Result<platform::UniqueFd> finish() {
    if (::fsync(partial_.get()) != 0) return unexpected(last_os_error());
    if (downloaded_ != update_.size || !digest_matches(digest_.finish(), update_.sha256))
      return remove_partial_and_fail(
          paths_.partial, LauncherError::launcher_update("Контрольная сумма обновления не совпала"));
    // Verified, but an executable for another system would never start again here.
    if (!is_x86_64_elf_program(header_))
      return remove_partial_and_fail(
          paths_.partial, LauncherError::launcher_update("Обновление не подходит для этой системы"));
    // Executable before it takes its final name; renamed while still locked.
    if (::fchmod(partial_.get(), 0755) != 0) return unexpected(last_os_error());
    VELK_TRY_ASSIGN(held, hold_for_start(partial_.get()));
    VELK_TRY(fs::rename(paths_.partial, paths_.staged));
    // Closed for writing: a file that is open for writing cannot be started.
    if (::close(partial_.release()) != 0) return unexpected(last_os_error());
    return held;
  }

  const PortableUpdate& update_;
  const StagingPaths& paths_;
  platform::UniqueFd partial_;
  EventSink* events_;
  Sha256 digest_;
  std::string header_;
  uint64_t downloaded_ = 0;
  bool body_started_ = false;
  bool stopped_here_ = false;  // the transfer was cut off by a check of ours
};

}  // namespace

EventPayload update_progress_payload(uint64_t downloaded, uint64_t total) {
  return {{"downloaded", downloaded}, {"total", total}};
}

Result<platform::UniqueFd> claim_partial_file(const StagingPaths& paths) {
  // Locked before anything of this version is removed: removing a partial file that
  // another launcher holds would let both write their own.
  // A link at the name is removed, never written through.
  int error = 0;
  platform::UniqueFd partial(platform::open_own_file(paths.partial, O_RDWR | O_CREAT, 0600, &error));
  if (!partial.valid()) return unexpected(filesystem_error_from_errno(error));
  if (::flock(partial.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return unexpected(downloaded_elsewhere_error());
    return unexpected(last_os_error());
  }
  // A holder that finished meanwhile renamed its file away: ours must still be the one named so.
  struct stat held, named;
  if (::fstat(partial.get(), &held) != 0) return unexpected(last_os_error());
  if (::lstat(paths.partial.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino)
    return unexpected(downloaded_elsewhere_error());
  if (Status removed = remove_unheld_staged(paths.staged); !removed) {
    // Ours to remove: locked by us and still the file of that name.
    (void)::unlink(paths.partial.c_str());
    return unexpected(std::move(removed).error());
  }
  if (::ftruncate(partial.get(), 0) != 0) return unexpected(last_os_error());
  return partial;
}

Result<platform::UniqueFd> open_staged_executable(const StagingPaths& paths, const PortableUpdate& update) {
  platform::UniqueFd staged(::open(paths.staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!staged.valid() && errno == ENOENT)
    return unexpected(LauncherError::launcher_update(
        "загруженное обновление исчезло из папки обновлений; играть можно на этой версии"));
  if (!staged.valid()) return unexpected(last_os_error());
  struct stat info;
  if (::fstat(staged.get(), &info) != 0) return unexpected(last_os_error());
  const auto digest = S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == update.size
                          ? sha256_open_file(staged.get())
                          : Result<std::string>(std::string());
  if (!digest) return unexpected(digest.error());
  if (!digest_matches(*digest, update.sha256))
    return unexpected(LauncherError::launcher_update("Контрольная сумма обновления не совпала"));
  return staged;
}

Result<platform::UniqueFd> download_update(const PortableUpdate& update, const StagingPaths& paths,
                                           platform::UniqueFd partial, const http::Client& client,
                                           EventSink* events) {
  return Download(update, paths, std::move(partial), events).run(client);
}

}  // namespace velk
