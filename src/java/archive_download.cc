#include "java/archive_download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "downloader/file_digest.h"
#include "downloader/fs_ops.h"
#include "logging/log.h"
#include "platform/file_lock.h"

namespace velk {
namespace {

using Clock = std::chrono::steady_clock;

uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

uint64_t saturating_u64(double value) {
  if (!(value >= 0)) return 0;
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

class Attempt {
 public:
  Attempt(const JavaDownload& download, const RuntimeLayout& layout, const ArchiveDownloadContext& context)
      : download_(download), layout_(layout), context_(context) {}

  Status run() {
    bool complete = false;
    VELK_TRY_ASSIGN(offset, inspect_partial(&complete));
    if (!complete) VELK_TRY(fetch(offset));
    // rename replaces a file atomically; anything else standing there goes first.
    VELK_TRY(fs::remove_all(layout_.archive));
    return fs::rename(layout_.partial, layout_.archive);
  }

 private:
  // Where to resume; `*complete` when the partial file already is the whole, valid archive.
  Result<uint64_t> inspect_partial(bool* complete) {
    struct stat info;
    if (::lstat(layout_.partial.c_str(), &info) != 0) return 0;
    if (S_ISLNK(info.st_mode) || (S_ISREG(info.st_mode) && info.st_nlink > 1)) {
      // Not ours: a link's target, or a file with other names, lies anywhere. The name goes,
      // never what it names or the file's other names.
      VELK_TRY(fs::remove_file(layout_.partial));
      return 0;
    }
    const uint64_t length = static_cast<uint64_t>(info.st_size);
    if (length > download_.size) {
      VELK_TRY(fs::remove_file(layout_.partial));
      return 0;
    }
    if (length == download_.size && length > 0) {
      VELK_TRY_ASSIGN(digest, sha256_file(layout_.partial));
      if (digest_matches(digest, download_.sha256)) {
        *complete = true;
        return length;
      }
      VELK_TRY(fs::remove_file(layout_.partial));
      return 0;
    }
    return length;
  }

  Status fetch(uint64_t offset) {
    http::Request request;
    request.url = download_.url;
    request.plain_redirect_error = LauncherError::network("Для Java разрешён только HTTPS: " + download_.id);
    if (offset > 0) request.headers.push_back(fmt::format("Range: bytes={}-", offset));
    http::BodyHandlers handlers;
    handlers.on_head = [&](const http::ResponseHead& head) { return start_body(head, offset); };
    handlers.on_chunk = [&](std::string_view chunk) { return take_chunk(chunk); };
    VELK_TRY(context_.client.get(request, handlers));
    if (!out_.valid()) VELK_TRY(start_body({}, 0));  // never: the head always comes first

    if (::fsync(out_.get()) != 0) return unexpected(filesystem_error_from_errno(errno));
    if (::close(out_.release()) != 0) return unexpected(filesystem_error_from_errno(errno));
    struct stat info;
    if (::stat(layout_.partial.c_str(), &info) != 0) return unexpected(filesystem_error_from_errno(errno));
    const uint64_t length = static_cast<uint64_t>(info.st_size);
    if (length != download_.size)
      return unexpected(
          LauncherError::network(fmt::format("Неверный размер Java: {} вместо {}", length, download_.size)));
    VELK_TRY_ASSIGN(digest, sha256_file(layout_.partial));
    if (!digest_matches(digest, download_.sha256)) {
      ::unlink(layout_.partial.c_str());
      return unexpected(LauncherError::hash_mismatch(download_.id));
    }
    return {};
  }

  Status start_body(const http::ResponseHead& head, uint64_t offset) {
    // A server that ignores the range sends the whole body: start over.
    resumed_from_ = offset > 0 && head.status == 206 ? offset : 0;
    const int flags = O_WRONLY | O_CREAT | (resumed_from_ > 0 ? O_APPEND : O_TRUNC);
    int error = 0;
    out_ = platform::open_own_file(layout_.partial, flags, 0644, &error);
    if (!out_.valid()) return unexpected(filesystem_error_from_errno(error));
    started_ = Clock::now();
    written_ = resumed_from_;
    last_decile_ = decile_of(written_);
    context_.progress.emit("java-downloading", written_, download_.size, 0, 0);
    return {};
  }

  Status take_chunk(std::string_view chunk) {
    const char* data = chunk.data();
    size_t left = chunk.size();
    while (left > 0) {
      const ssize_t n = ::write(out_.get(), data, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return unexpected(filesystem_error_from_errno(errno));
      }
      data += n;
      left -= static_cast<size_t>(n);
    }
    written_ = saturating_add(written_, chunk.size());
    if (written_ > download_.size) {
      // It can never pass: stop the transfer before it fills the disk.
      ::unlink(layout_.partial.c_str());
      return unexpected(LauncherError::java_archive("Архив Java больше ожидаемого"));
    }
    const double elapsed = std::max(std::chrono::duration<double>(Clock::now() - started_).count(), 0.001);
    const uint64_t rate = saturating_u64(static_cast<double>(written_ - resumed_from_) / elapsed);
    context_.progress.emit("java-downloading", written_, download_.size, 0, rate);
    const uint64_t decile = decile_of(written_);
    if (decile > last_decile_) {
      last_decile_ = decile;
      log::info(log::kTargetJava,
                fmt::format("[VL-JRE-131] phase=download outcome=progress percent={} bytes={}",
                            std::min<uint64_t>(decile * 10, 100), written_));
    }
    return {};
  }

  uint64_t decile_of(uint64_t written) const {
    return saturating_mul(written, 10) / std::max<uint64_t>(download_.size, 1);
  }

  const JavaDownload& download_;
  const RuntimeLayout& layout_;
  const ArchiveDownloadContext& context_;
  platform::UniqueFd out_;
  uint64_t resumed_from_ = 0;
  uint64_t written_ = 0;
  uint64_t last_decile_ = 0;
  Clock::time_point started_ = Clock::now();
};

}  // namespace

Status download_runtime_archive(const JavaDownload& download, const RuntimeLayout& layout,
                                const ArchiveDownloadContext& context) {
  const std::string ref = runtime_ref(download.sha256);
  Status last;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    log::info(log::kTargetJava,
              fmt::format("[VL-JRE-130] phase=download outcome=attempt runtime_ref={} attempt={} size={}",
                          ref, attempt, download.size));
    last = Attempt(download, layout, context).run();
    if (last) {
      log::info(
          log::kTargetJava,
          fmt::format("[VL-JRE-138] phase=download outcome=ok runtime_ref={} attempt={}", ref, attempt));
      return {};
    }
    log::warn(log::kTargetJava,
              fmt::format("[VL-JRE-139] phase=download outcome=retry runtime_ref={} attempt={} class={}", ref,
                          attempt, error_class_code(last.error())));
    if (attempt == 1) std::this_thread::sleep_for(context.first_retry_pause);
    if (attempt == 2) std::this_thread::sleep_for(context.second_retry_pause);
  }
  return last;
}

http::ClientOptions java_download_options(http::ClientOptions base) {
  base.user_agent = http::launcher_user_agent();
  base.connect_timeout = std::chrono::seconds(15);
  base.request_timeout = std::chrono::seconds(300);
  return base;
}

}  // namespace velk
