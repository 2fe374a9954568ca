#include "app/diagnostic_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/write_fully.h"
#include "platform/data_folders.h"

namespace velk {
namespace {

std::string system_message(int error) {
  return std::error_code(error, std::system_category()).message();
}

platform::UniqueFd open_for_append(const std::string& path) {
  int ignored = 0;
  return platform::open_own_file(path, O_WRONLY | O_CREAT | O_APPEND, 0600, &ignored);
}

// Deletes the file and opens a new empty one in its place.
platform::UniqueFd reopen_empty(const std::string& path) {
  ::unlink(path.c_str());
  return open_for_append(path);
}

// Size of the open file, or 0 when it cannot be told.
uint64_t file_size(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Writes all of `text`; false when some of it could not be written.
bool write_all(int fd, const std::string& text) {
  size_t written = 0;
  return write_fully(fd, text, written) == 0;
}

}  // namespace

Expected<std::string, std::string> private_temporary_log_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string base = tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
  const std::string user_folder = base + "/velk-launcher-" + std::to_string(::getuid());
  if (::mkdir(user_folder.c_str(), 0700) != 0 && errno != EEXIST)
    return unexpected(user_folder + ": " + system_message(errno));
  // Another user could have made the folder first, or put a link there: the log must not go there.
  struct stat info;
  if (::lstat(user_folder.c_str(), &info) != 0) return unexpected(user_folder + ": " + system_message(errno));
  if (!S_ISDIR(info.st_mode)) return unexpected(user_folder + ": not a folder");
  if (info.st_uid != ::getuid()) return unexpected(user_folder + ": owned by another user");
  if ((info.st_mode & 077) != 0 && ::chmod(user_folder.c_str(), 0700) != 0)
    return unexpected(user_folder + ": " + system_message(errno));
  return user_folder + "/" + platform::kApplicationIdentifier + "/logs";
}

Expected<std::string, std::string> diagnostic_log_folder() {
  if (auto data = platform::application_data_folder()) return *data + "/logs";
  return private_temporary_log_folder();
}

std::string diagnostic_log_line(const log::Record& record) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
  std::string line = stamp;
  line.append("[").append(record.target).append("][").append(log::level_name(record.level)).append("] ");
  line.append(record.message).append("\n");
  return line;
}

DiagnosticLog::DiagnosticLog(std::string path, platform::UniqueFd file, int echo_fd)
    : path_(std::move(path)), file_(std::move(file)), echo_fd_(echo_fd) {}

DiagnosticLog::~DiagnosticLog() {
  if (sink_handle_ != 0) log::remove_sink(sink_handle_);
}

void DiagnosticLog::install() {
  if (sink_handle_ == 0) sink_handle_ = log::add_sink([this](const log::Record& record) { append(record); });
}

void DiagnosticLog::append(const log::Record& record) {
  const std::string line = diagnostic_log_line(record);
  std::lock_guard lock(mutex_);
  write_line(line);
}

void DiagnosticLog::write_line(const std::string& line) {
  if (!file_.valid()) file_ = open_for_append(path_);
  if (file_.valid()) {
    // A record never splits across files: it starts a new one when it would pass the limit.
    uint64_t size = file_size(file_.get());
    if (size != 0 && size + line.size() > kDiagnosticLogSizeLimit) {
      file_.reset();
      file_ = reopen_empty(path_);
      size = 0;
    }
    if (file_.valid()) write_record(line, size);
  }
  if (echo_fd_ >= 0) write_all(echo_fd_, line);
}

void DiagnosticLog::write_record(const std::string& line, uint64_t size_before) {
  size_t written = 0;
  const int error = write_fully(file_.get(), line, written);
  if (error == 0) {
    told_write_failure_ = false;
    return;
  }
  // A full disk cuts a record short: the piece is taken away again, so that the next record
  // starts its own line. Only when nothing else was appended meanwhile (another launcher
  // writes to the same file).
  if (written > 0 && file_size(file_.get()) == size_before + written)
    (void)!::ftruncate(file_.get(), static_cast<off_t>(size_before));
  if (told_write_failure_) return;
  told_write_failure_ = true;
  const char* echoed = echo_fd_ == STDERR_FILENO ? "; records go on to standard error\n"
                       : echo_fd_ >= 0           ? "; records go on to standard output\n"
                                                 : "\n";
  const std::string note = path_ + ": a record could not be written: " + system_message(error) + echoed;
  (void)!::write(STDERR_FILENO, note.data(), note.size());
}

Expected<std::unique_ptr<DiagnosticLog>, std::string> open_diagnostic_log(const std::string& folder,
                                                                          int echo_fd) {
  if (int error = 0; !platform::make_own_folder(folder, &error))
    return unexpected(folder + ": " + system_message(error));
  const std::string path = folder + "/" + kDiagnosticLogFileName;
  platform::UniqueFd file = open_for_append(path);
  if (file.valid() && file_size(file.get()) >= kDiagnosticLogSizeLimit) {
    file.reset();
    file = reopen_empty(path);
  }
  if (!file.valid()) return unexpected(path + ": " + system_message(errno));
  return std::unique_ptr<DiagnosticLog>(new DiagnosticLog(path, std::move(file), echo_fd));
}

}  // namespace velk
