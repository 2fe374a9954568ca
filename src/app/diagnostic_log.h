// The diagnostic log: every record of the process logger, as one line in a file of bounded size
// and on standard output.
//
// A line is "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n", date and time in UTC.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/expected.h"
#include "logging/log.h"
#include "platform/file_lock.h"

namespace velk {

inline constexpr const char* kDiagnosticLogFileName = "velk-launcher-diagnostic.log";
// A file that would grow past this many bytes is started anew.
inline constexpr uint64_t kDiagnosticLogSizeLimit = 5'000'000;

/// The folder for the diagnostic log: the application data folder joined with "logs", or, when
/// that folder is unknown, private_temporary_log_folder(). The error says why neither can be had.
Expected<std::string, std::string> diagnostic_log_folder();

/// "<TMPDIR or /tmp>/velk-launcher-<uid>/ru.zorvek.launcher/logs". The per-user folder is created
/// with mode 0700 when missing and refused when it is a link, not a folder, or not ours.
Expected<std::string, std::string> private_temporary_log_folder();

/// The line written for `record`, with the current UTC time.
std::string diagnostic_log_line(const log::Record& record);

class DiagnosticLog {
 public:
  DiagnosticLog(const DiagnosticLog&) = delete;
  DiagnosticLog& operator=(const DiagnosticLog&) = delete;
  /// Uninstalls the log from the process logger when installed.
  ~DiagnosticLog();

  /// Routes every record of the process logger here until destruction.
  void install();

  /// Writes one record to the file and to the echo descriptor. A record that the file cannot
  /// take is lost there (no piece of it stays), and the first of a run of such failures is told
  /// on standard error with the system's text.
  void append(const log::Record& record);

  std::string path() const { return path_; }

 private:
  friend Expected<std::unique_ptr<DiagnosticLog>, std::string> open_diagnostic_log(const std::string&, int);
  DiagnosticLog(std::string path, platform::UniqueFd file, int echo_fd);

  void write_line(const std::string& line);                          // REQUIRES: mutex_ is held
  void write_record(const std::string& line, uint64_t size_before);  // REQUIRES: mutex_ is held

  std::mutex mutex_;
  std::string path_;
  platform::UniqueFd file_;  // invalid after a failed reopen; opened again at the next record
  int echo_fd_;              // not owned; -1 for none
  int sink_handle_ = 0;
  bool told_write_failure_ = false;  // since the last record the file took
};

/// Opens folder/velk-launcher-diagnostic.log for appending, creating the folder and the file when
/// missing; a file already at the size limit is replaced by an empty one. Lines are also written
/// to `echo_fd` (standard output unless told otherwise; -1 for none). The error is the path and
/// the system's message.
Expected<std::unique_ptr<DiagnosticLog>, std::string> open_diagnostic_log(const std::string& folder,
                                                                          int echo_fd = STDOUT_FILENO);

}  // namespace velk
