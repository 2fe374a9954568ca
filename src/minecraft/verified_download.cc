#include "minecraft/verified_download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "downloader/file_digest.h"
#include "downloader/fs_ops.h"
#include "minecraft/mirror.h"
#include "platform/file_lock.h"
#include "url/url.h"

namespace velk {
namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(filesystem_error_from_errno(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

LauncherError size_error(const std::string& label, uint64_t received, uint64_t expected) {
  return LauncherError::network(fmt::format("Неверный размер {}: {} вместо {}", label, received, expected));
}

// One GET of one candidate into the temporary file. `expected_size` is shared by all
// attempts: the first declared length is adopted when the metadata gives none.
class Attempt {
 public:
  Attempt(const Download& download, const std::optional<std::string>& sha256, const std::string& temp,
          const InstallContext& context, const std::string& label, std::optional<uint64_t>& expected_size)
      : download_(download),
        sha256_(sha256),
        temp_(temp),
        context_(context),
        label_(label),
        expected_size_(expected_size) {}

  ~Attempt() { context_.counters->in_flight_bytes -= reported_; }
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;

  // The bytes received, once the file is complete and verified.
  Result<uint64_t> run(const http::Client& client, const std::string& candidate) {
    const auto parsed = url::parse(candidate);
    if (!parsed || parsed->scheme != "https")
      return unexpected(LauncherError::network("Загрузка не по HTTPS: " + candidate));
    pending_.reserve(kDownloadChunkBytes);
    http::BodyHandlers handlers;
    handlers.on_head = [&](const http::ResponseHead& head) { return start(head); };
    handlers.on_chunk = [&](std::string_view piece) { return take(piece); };
    VELK_TRY(client.get(http::Request{.url = candidate}, handlers));
    if (!file_.valid()) VELK_TRY(start({}));  // no head reached the handler
    VELK_TRY(flush());
    if (::close(file_.release()) != 0) return unexpected(filesystem_error_from_errno(errno));
    if (expected_size_ && received_ != *expected_size_)
      return unexpected(size_error(label_, received_, *expected_size_));
    if (download_.sha1 && hasher_.finish() != *download_.sha1)
      return unexpected(LauncherError::hash_mismatch(label_));
    if (sha256_ && sha256_hasher_.finish() != *sha256_)
      return unexpected(LauncherError::hash_mismatch(label_));
    return received_;
  }

 private:
  Status start(const http::ResponseHead& head) {
    if (!expected_size_ && head.content_length) {
      expected_size_ = head.content_length;
      context_.counters->total_bytes += *head.content_length;
    }
    // A link left at the temporary name is removed, never written through.
    int error = 0;
    file_ = platform::open_own_file(temp_, O_WRONLY | O_CREAT | O_TRUNC, 0644, &error);
    if (!file_.valid()) return unexpected(filesystem_error_from_errno(error));
    return {};
  }

  Status take(std::string_view piece) {
    arrived_ = saturating_add(arrived_, piece.size());
    // Cut the body off as soon as it cannot be right any more.
    if (expected_size_ && arrived_ > *expected_size_)
      return unexpected(size_error(label_, arrived_, *expected_size_));
    if (!expected_size_ && arrived_ > kMaxUnknownSizeBytes)
      return unexpected(LauncherError::network(
          fmt::format("Неверный размер {}: больше {} байт", label_, kMaxUnknownSizeBytes)));
    pending_.append(piece);
    if (pending_.size() >= kDownloadChunkBytes) return flush();
    return {};
  }

  // Writes, hashes and reports what has gathered: one progress event per chunk.
  Status flush() {
    if (pending_.empty()) return {};
    VELK_TRY(write_all(file_.get(), pending_));
    if (download_.sha1) hasher_.update(pending_);
    if (sha256_) sha256_hasher_.update(pending_);
    received_ = saturating_add(received_, pending_.size());
    reported_ += pending_.size();
    context_.counters->in_flight_bytes += pending_.size();
    pending_.clear();
    emit_install_progress(context_, "minecraft-downloading", label_);
    return {};
  }

  const Download& download_;
  const std::optional<std::string>& sha256_;
  const std::string& temp_;
  const InstallContext& context_;
  const std::string& label_;
  std::optional<uint64_t>& expected_size_;
  platform::UniqueFd file_;
  std::string pending_;
  Sha1 hasher_;
  Sha256 sha256_hasher_;
  uint64_t arrived_ = 0;
  uint64_t received_ = 0;
  uint64_t reported_ = 0;  // added to the in-flight bytes, taken back when the attempt ends
};

// The existing target when it can stay; Filesystem when it cannot be read.
Result<bool> keep_existing(const Download& download, const std::optional<std::string>& sha256,
                           const std::string& target, const InstallContext& context,
                           const std::string& label) {
  if (!fs::is_regular_file(target)) return false;
  if (download.sha1) {
    VELK_TRY_ASSIGN(digest, sha1_file(target));
    if (digest != *download.sha1) return false;  // exact: an upper-case expectation never matches
  }
  if (sha256) {
    VELK_TRY_ASSIGN(digest, sha256_file(target));
    if (digest != *sha256) return false;
  }
  struct stat info;
  if (::stat(target.c_str(), &info) != 0) return unexpected(filesystem_error_from_errno(errno));
  uint64_t counted = download.size.value_or(0);
  if (!download.size) {
    counted = static_cast<uint64_t>(info.st_size);
    context.counters->total_bytes += counted;
  }
  report_file_downloaded(context, counted, label);
  return true;
}

}  // namespace

std::string temp_download_path(const std::string& target) {
  const size_t slash = target.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = target.rfind('.');
  if (dot == std::string::npos || dot <= name_start) return target + ".part";
  return target.substr(0, dot) + ".part";
}

Status download_verified_file(const http::Client& client, const Download& download, const std::string& target,
                              const InstallContext& context, const std::string& label,
                              const std::optional<std::string>& sha256) {
  context.counters->total_files += 1;
  if (download.size) context.counters->total_bytes += *download.size;
  VELK_TRY_ASSIGN(kept, keep_existing(download, sha256, target, context, label));
  if (kept) return {};

  VELK_TRY(fs::create_directories(fs::parent_of(target)));
  const std::string temp = temp_download_path(target);
  const std::vector<std::string> candidates = mirror_candidates(context, download.url);
  std::optional<uint64_t> expected_size = download.size;
  std::string last_error;
  for (int attempt = 0; attempt < kAttemptsPerUrl; ++attempt) {
    Result<uint64_t> received = Attempt(download, sha256, temp, context, label, expected_size)
                                    .run(client, candidate_for_attempt(candidates, attempt));
    if (received) {
      // rename replaces the old file in one step: a running game keeps its mapped copy.
      VELK_TRY(fs::rename(temp, target));
      report_file_downloaded(context, *received, label);
      return {};
    }
    last_error = display_text(received.error());
    ::unlink(temp.c_str());
    if (attempt + 1 < kAttemptsPerUrl) context.wait(std::chrono::milliseconds(500) * (1 << attempt));
  }
  return unexpected(LauncherError::network(
      fmt::format("Не удалось загрузить {} после {} попыток: {}", label, kAttemptsPerUrl, last_error)));
}

}  // namespace velk
