#include "minecraft/game_output.h"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf8.h"
#include "base/write_fully.h"
#include "manifest_trust/error.h"

namespace velk {
namespace {

// Raw bytes of a line kept for its text. Decoding never shrinks (a replaced subpart
// of 1 to 3 bytes becomes 3), so the kept text comes from the first kGameLogLineMaxBytes;
// the 4 bytes beyond let the character at the cut decode as it would in the whole line.
constexpr size_t kKeptLineBytes = kGameLogLineMaxBytes + 4;

std::string_view log_name_of(std::string_view stream) {
  return stream == "stderr" ? kGameStderrLogName : kGameStdoutLogName;
}

// The count read, 0 at the end of the stream, -1 on a read error.
ssize_t read_some(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t count = ::read(fd, buffer, size);
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking pipe: wait for data rather than spin.
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
      continue;
    }
    return -1;
  }
}

// Splits the stream into lines as chunks arrive. Memory stays bounded however long a
// line is: its bytes go on to the log file chunk by chunk and only its head is kept.
class LineSplitter {
 public:
  LineSplitter(std::string stream, int log_fd, GameLogState& state, EventSink* events)
      : stream_(std::move(stream)), log_fd_(log_fd), state_(state), events_(events) {}

  void feed(std::string_view chunk) {
    while (!chunk.empty()) {
      if (held_cr_) {
        held_cr_ = false;
        if (chunk.front() == '\n') {
          chunk.remove_prefix(1);
          end_line();
          continue;
        }
        add("\r");
      }
      const size_t newline = chunk.find('\n');
      std::string_view part = chunk.substr(0, newline);
      if (newline == std::string_view::npos) {
        // A "\r" at the end of the chunk may be the first half of "\r\n".
        if (part.back() == '\r') {
          held_cr_ = true;
          part.remove_suffix(1);
        }
        add(part);
        break;
      }
      if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
      add(part);
      end_line();
      chunk.remove_prefix(newline + 1);
    }
    // The unfinished line's bytes so far; the file holds everything read.
    write_to_file();
  }

  // The end of the stream: text after the last "\n" is a last line.
  void finish() {
    if (held_cr_) {
      held_cr_ = false;
      add("\r");
    }
    if (started_) end_line();
  }

 private:
  void add(std::string_view bytes) {
    started_ = true;
    file_pending_.append(bytes);
    if (kept_.size() < kKeptLineBytes) kept_.append(bytes.substr(0, kKeptLineBytes - kept_.size()));
  }

  // File first, then buffer, then event: whoever sees the event finds the line on disk.
  void end_line() {
    file_pending_ += '\n';
    write_to_file();
    line_in_file_ = 0;
    line_lost_ = false;
    GameLogLine line{stream_, game_log_text(kept_)};
    kept_.clear();
    started_ = false;
    state_.push(line);
    emit_game_log_line(events_, line);
  }

  // A line the file cannot take whole is lost there: what of it was written is taken away
  // again, so that no cut line runs into the next one once the disk has room. The next line
  // is still tried. The first failure is told on standard error, once: the lines still reach
  // the buffer and the page, and the player's log file lacks them.
  void write_to_file() {
    if (line_lost_) {
      file_pending_.clear();
      return;
    }
    size_t written = 0;
    const int error = write_fully(log_fd_, file_pending_, written);
    file_pending_.clear();
    if (error == 0) {
      line_in_file_ += written;
      return;
    }
    line_lost_ = true;
    const size_t cut = line_in_file_ + written;
    if (const off_t end = cut > 0 ? ::lseek(log_fd_, 0, SEEK_CUR) : -1; end >= 0) {
      const off_t line_start = end - static_cast<off_t>(cut);
      if (line_start >= 0 && ::ftruncate(log_fd_, line_start) == 0)
        (void)::lseek(log_fd_, line_start, SEEK_SET);
    }
    line_in_file_ = 0;
    if (told_write_failure_) return;
    told_write_failure_ = true;
    const std::string note = fmt::format(
        "{}: cannot write the game's {}: {}; the lines it cannot take go to the game-log window only\n",
        log_name_of(stream_), stream_, filesystem_error_from_errno(error).detail);
    (void)!::write(STDERR_FILENO, note.data(), note.size());
  }

  const std::string stream_;
  const int log_fd_;
  GameLogState& state_;
  EventSink* const events_;
  std::string kept_;          // the current line's first kKeptLineBytes
  std::string file_pending_;  // bytes for the log file not yet written
  bool held_cr_ = false;      // a "\r" ended the last chunk
  bool started_ = false;      // the current line has begun
  size_t line_in_file_ = 0;   // bytes of the current line already in the log file
  bool line_lost_ = false;    // the current line could not be written whole
  bool told_write_failure_ = false;
};

}  // namespace

std::string game_log_text(std::string_view line_bytes) {
  std::string text = utf8_lossy(line_bytes.substr(0, kKeptLineBytes));
  if (text.size() > kGameLogLineMaxBytes) {
    // The text is well-formed now, so a boundary is any byte that is no continuation byte.
    size_t cut = kGameLogLineMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

void emit_game_log_line(EventSink* events, const GameLogLine& line) {
  if (!events) return;
  events->emit("minecraft-log", game_log_line_json(line));
}

void read_game_output(platform::UniqueFd pipe, std::string stream, platform::UniqueFd log_file,
                      GameLogState& state, EventSink* events) {
  LineSplitter lines(std::move(stream), log_file.get(), state, events);
  char buffer[kGameOutputReadSize];
  for (;;) {
    const ssize_t count = read_some(pipe.get(), buffer, sizeof buffer);
    // A read error ends the capture like the end of the stream: what was read is kept.
    if (count <= 0) break;
    lines.feed(std::string_view(buffer, static_cast<size_t>(count)));
  }
  lines.finish();
  // Both descriptors close here; an fd-level file has nothing buffered to flush.
}

}  // namespace velk
