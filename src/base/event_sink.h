// Where the back end's events go: every window of the application.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace velk {

// An event's payload keeps its members in the order they were added: each payload is
// written in the order its definition gives (`stream` before `line`, `stage` first, ...).
using EventPayload = nlohmann::ordered_json;

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Fire-and-forget: a failure to deliver is dropped and never fails the work.
  virtual void emit(std::string_view event, const EventPayload& payload) = 0;
};

}  // namespace velk
