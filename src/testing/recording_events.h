// Test helper: an event sink that keeps what it receives, and a log sink that
// keeps the log lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/event_sink.h"
#include "logging/log.h"

namespace velk::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
  std::string text;  // the payload as sent, compact, members in their order
};

class RecordingEvents : public EventSink {
 public:
  void emit(std::string_view event, const EventPayload& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload, payload.dump()});
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  std::vector<nlohmann::json> payloads(const std::string& name) const {
    std::vector<nlohmann::json> out;
    for (const RecordedEvent& e : events())
      if (e.name == name) out.push_back(e.payload);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

// Keeps every log line written while it lives, as "LEVEL target message".
class RecordingLog {
 public:
  RecordingLog()
      : handle_(log::add_sink([this](const log::Record& record) {
          std::lock_guard lock(mutex_);
          lines_.push_back(std::string(log::level_name(record.level)) + " " + std::string(record.target) +
                           " " + std::string(record.message));
        })) {}
  ~RecordingLog() { log::remove_sink(handle_); }
  RecordingLog(const RecordingLog&) = delete;
  RecordingLog& operator=(const RecordingLog&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lines whose message starts with `code`, e.g. "[VL-DL-210]".
  std::vector<std::string> with_code(const std::string& code) const {
    std::vector<std::string> out;
    for (const std::string& line : lines())
      if (line.find(" " + code) != std::string::npos) out.push_back(line);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  int handle_;
};

}  // namespace velk::testing
