#include "downloader/object_cache.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/ascii.h"
#include "base/clock.h"
#include "downloader/file_digest.h"
#include "downloader/fs_ops.h"
#include "downloader/progress.h"
#include "logging/log.h"
#include "platform/file_lock.h"

namespace velk {
namespace {

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t product;
  if (__builtin_mul_overflow(a, b, &product)) return UINT64_MAX;
  return product;
}

// The partial file, opened and locked so that no other launcher writes it at
// the same time. The lock belongs to the inode: when the holder we waited for
// renamed its file into the cache or deleted it, the descriptor is left empty
// instead of opening a new file, so the caller looks at the object first.
struct LockedPartial {
  platform::UniqueFd fd;
  bool waited = false;  // another writer held it first
};

Result<LockedPartial> lock_partial(const std::string& path) {
  LockedPartial partial;
  // A link at the name is removed, never written through: its target lies anywhere.
  int error = 0;
  partial.fd = platform::open_own_file(path, O_RDWR | O_CREAT, 0644, &error);
  if (!partial.fd.valid()) return unexpected(filesystem_error_from_errno(error));
  if (::flock(partial.fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return unexpected(filesystem_error_from_errno(errno));
    partial.waited = true;
    while (::flock(partial.fd.get(), LOCK_EX) != 0)
      if (errno != EINTR) return unexpected(filesystem_error_from_errno(errno));
  }
  struct stat held, named;
  if (::fstat(partial.fd.get(), &held) != 0) return unexpected(filesystem_error_from_errno(errno));
  if (::lstat(path.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev)
    partial.fd.reset();
  return partial;
}

bool object_is_valid(const std::string& object, const std::string& sha256, Status* failure) {
  // A link is no object of ours, whatever it names: placing it would put a link in the
  // profile. The download renames a real file over it.
  if (!fs::is_plain_file(object)) return false;
  const auto digest = sha256_file(object);
  if (!digest) {
    *failure = unexpected(digest.error());
    return false;
  }
  return digest_matches(*digest, sha256);
}

class Attempt {
 public:
  Attempt(const ManifestFile& file, const std::string& object, const FetchContext& context)
      : file_(file), object_(object), partial_(object + ".part"), context_(context) {}

  // One try; true in `*already_done` when another launcher finished the object meanwhile.
  Status run(bool* already_done) {
    // After waiting for another launcher, its finished object is a cache hit.
    bool waited = false;
    while (!fd_.valid()) {
      VELK_TRY_ASSIGN(locked, lock_partial(partial_));
      waited = waited || locked.waited;
      if (waited) {
        Status failure;
        if (object_is_valid(object_, file_.sha256, &failure)) {
          *already_done = true;
          return {};
        }
        VELK_TRY(std::move(failure));
      }
      fd_ = std::move(locked.fd);
    }
    struct stat info;
    if (::fstat(fd_.get(), &info) != 0) return unexpected(filesystem_error_from_errno(errno));
    uint64_t resume = static_cast<uint64_t>(info.st_size);
    if (resume > file_.size) {
      // Too long to be resumed: start from nothing.
      if (::ftruncate(fd_.get(), 0) != 0) return unexpected(filesystem_error_from_errno(errno));
      resume = 0;
    }

    if (resume > 0 && resume == file_.size) {
      // A run that ended after the last byte but before the rename left the
      // whole body; a range from its end would only get 416. It is checked below.
      start_offset_ = resume;
    } else {
      http::Request request;
      request.url = file_.url;
      request.plain_redirect_error = LauncherError::network("Разрешён только HTTPS: " + file_.path);
      if (resume > 0) request.headers.push_back(fmt::format("Range: bytes={}-", resume));
      http::BodyHandlers handlers;
      handlers.on_head = [&](const http::ResponseHead& head) { return start_body(head, resume); };
      handlers.on_chunk = [&](std::string_view chunk) { return take_chunk(chunk); };
      VELK_TRY(context_.client.get(request, handlers));
    }

    if (::fstat(fd_.get(), &info) != 0) return unexpected(filesystem_error_from_errno(errno));
    const uint64_t length = static_cast<uint64_t>(info.st_size);
    if (length != file_.size)
      return unexpected(
          LauncherError::network(fmt::format("Неверный размер {}: {} вместо {} (возобновлено с {})",
                                             file_.path, length, file_.size, start_offset_)));
    // A body written from its start was hashed as it arrived; a resumed one is read again.
    const auto digest = start_offset_ == 0 ? Result<std::string>(hasher_.finish()) : sha256_file(partial_);
    if (!digest) return unexpected(digest.error());
    if (!digest_matches(*digest, file_.sha256)) {
      ::unlink(partial_.c_str());
      return unexpected(LauncherError::hash_mismatch(file_.path));
    }
    // rename replaces a regular file atomically; anything else standing there goes first.
    if (fs::exists(object_) && !fs::is_regular_file(object_)) VELK_TRY(fs::remove_all(object_));
    return fs::rename(partial_, object_);
  }

 private:
  Status start_body(const http::ResponseHead& head, uint64_t resume) {
    const bool append = resume > 0 && head.status == 206;
    start_offset_ = append ? resume : 0;
    if (!append && ::ftruncate(fd_.get(), 0) != 0) return unexpected(filesystem_error_from_errno(errno));
    write_offset_ = start_offset_;
    hasher_ = Sha256();
    started_ = Clock::now();
    return {};
  }

  Status take_chunk(std::string_view chunk) {
    size_t done = 0;
    while (done < chunk.size()) {
      const ssize_t n = ::pwrite(fd_.get(), chunk.data() + done, chunk.size() - done,
                                 static_cast<off_t>(write_offset_ + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return unexpected(filesystem_error_from_errno(errno));
      }
      done += static_cast<size_t>(n);
    }
    if (start_offset_ == 0) hasher_.update(chunk);
    write_offset_ += chunk.size();
    transferred_ += chunk.size();
    const uint64_t completed = context_.counters.completed_bytes += chunk.size();
    emit_sync_progress(context_.events, "downloading", file_.path, completed, context_.totals.bytes,
                       context_.counters.completed_files.load(), context_.totals.files);
    // A body longer than the file can never pass: stop it before it fills the disk.
    if (write_offset_ > file_.size)
      return unexpected(
          LauncherError::network(fmt::format("Неверный размер {}: {} вместо {} (возобновлено с {})",
                                             file_.path, write_offset_, file_.size, start_offset_)));
    throttle();
    return {};
  }

  void throttle() {
    if (context_.bandwidth_limit_kbps == 0) return;
    const uint64_t allowed = saturating_mul(context_.bandwidth_limit_kbps, 1024);
    const uint64_t expected = saturating_mul(transferred_, 1000) / allowed;
    const uint64_t elapsed = elapsed_ms(started_);
    if (elapsed < expected)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(expected - elapsed, 250)));
  }

  const ManifestFile& file_;
  const std::string& object_;
  const std::string partial_;
  const FetchContext& context_;
  platform::UniqueFd fd_;
  uint64_t start_offset_ = 0;
  uint64_t write_offset_ = 0;
  uint64_t transferred_ = 0;
  Sha256 hasher_;
  Clock::time_point started_ = Clock::now();
};

}  // namespace

std::string object_path(const std::string& object_dir, const std::string& sha256) {
  return fs::join(fs::join(object_dir, sha256.substr(0, 2)), sha256);
}

std::string file_ref(const std::string& sha256) {
  if (sha256.size() < 12) return "invalid-hash";
  return sha256.substr(0, 12);
}

Result<std::string> fetch_object(const ManifestFile& file, const std::string& object_dir,
                                 const FetchContext& context) {
  const std::string object = object_path(object_dir, file.sha256);
  const std::string ref = file_ref(file.sha256);
  Status failure;
  if (object_is_valid(object, file.sha256, &failure)) {
    context.counters.completed_bytes += file.size;
  } else {
    VELK_TRY(std::move(failure));
    VELK_TRY(fs::create_directories(fs::parent_of(object)));
    Status last;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      log::info(log::kTargetDownloader,
                fmt::format("[VL-DL-210] phase=download outcome=attempt file_ref={} size={} attempt={}", ref,
                            file.size, attempt));
      bool already_done = false;
      last = Attempt(file, object, context).run(&already_done);
      if (last) {
        if (already_done) context.counters.completed_bytes += file.size;
        log::info(log::kTargetDownloader,
                  fmt::format("[VL-DL-211] phase=download outcome=ok file_ref={} attempt={}", ref, attempt));
        break;
      }
      log::warn(log::kTargetDownloader,
                fmt::format("[VL-DL-219] phase=download outcome=retry file_ref={} attempt={} class={}", ref,
                            attempt, error_class_code(last.error())));
      if (attempt < 3) std::this_thread::sleep_for(context.first_retry_pause * (1 << (attempt - 1)));
    }
    VELK_TRY(std::move(last));
  }
  const uint64_t files_done = ++context.counters.completed_files;
  emit_sync_progress(context.events, "downloading", file.path, context.counters.completed_bytes.load(),
                     context.totals.bytes, files_done, context.totals.files);
  return object;
}

}  // namespace velk
