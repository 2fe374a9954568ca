#include "logging/log.h"

#include <mutex>
#include <utility>
#include <vector>

namespace velk::log {
namespace {

struct Registry {
  std::mutex mutex;
  int next_handle = 1;
  std::vector<std::pair<int, Sink>> sinks;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

int add_sink(Sink sink) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const int handle = r.next_handle++;
  r.sinks.emplace_back(handle, std::move(sink));
  return handle;
}

void remove_sink(int handle) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.sinks, [handle](const auto& entry) { return entry.first == handle; });
}

void write(Level level, std::string_view target, std::string_view message) {
  Registry& r = registry();
  const Record record{level, target, message};
  // Records are written under the lock so that lines from threads never interleave.
  std::lock_guard lock(r.mutex);
  for (const auto& [handle, sink] : r.sinks) sink(record);
}

const char* level_name(Level level) {
  switch (level) {
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "INFO";
}

}  // namespace velk::log
