// Copies one of the running game's output streams, line by line, to its log file,
// the shared line buffer and the page.
#pragma once

#include <string>
#include <string_view>

#include "base/event_sink.h"
#include "minecraft/game_log_state.h"
#include "platform/file_lock.h"

namespace velk {

// Names of the two log files in the profile's "logs" folder.
inline constexpr std::string_view kGameStdoutLogName = "minecraft-latest.log";
inline constexpr std::string_view kGameStderrLogName = "minecraft-error-latest.log";

// Bytes read from the pipe at a time.
inline constexpr size_t kGameOutputReadSize = 8192;
// Longest text of one line in the buffer and in events; the log file gets the line whole.
inline constexpr size_t kGameLogLineMaxBytes = 64 * 1024;

// The text the buffer and the event carry for a line's bytes: ill-formed UTF-8
// replaced by U+FFFD, then cut to at most kGameLogLineMaxBytes on a character boundary.
std::string game_log_text(std::string_view line_bytes);

// Emits `minecraft-log` with {stream, line}; a null sink drops it.
void emit_game_log_line(EventSink* events, const GameLogLine& line);

// Reads `pipe` to the end of its stream (or a read error) and, for every line in
// order, writes its bytes and "\n" to `log_file` (a line the file cannot take whole is left
// out of it, no piece kept, and the first such failure of the stream is told on standard error
// with the system's text), appends
// {stream, text} to `state` and emits it. A line ends at "\n", and a "\r" right before
// it is dropped too; bytes after the last "\n" are a last line. Closes both
// descriptors when it returns. Blocks: run it on its own thread.
void read_game_output(platform::UniqueFd pipe, std::string stream, platform::UniqueFd log_file,
                      GameLogState& state, EventSink* events);

}  // namespace velk
