// The process logger: records go to every installed sink.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velk::log {

enum class Level { Info, Warn, Error };

inline constexpr std::string_view kTargetLib = "velk_launcher_lib";
inline constexpr std::string_view kTargetDownloader = "velk_launcher_lib::downloader";
inline constexpr std::string_view kTargetJava = "velk_launcher_lib::java";

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

using Sink = std::function<void(const Record&)>;

// Installs a sink; the handle removes it again. Sinks may be called from any thread.
int add_sink(Sink sink);
void remove_sink(int handle);

void write(Level level, std::string_view target, std::string_view message);
inline void info(std::string_view target, std::string_view message) {
  write(Level::Info, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
  write(Level::Warn, target, message);
}
inline void error(std::string_view target, std::string_view message) {
  write(Level::Error, target, message);
}

// Upper-case level name as written in the diagnostic log.
const char* level_name(Level level);

}  // namespace velk::log
