// Where the back end's events go: every window of the application.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace velk {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Fire-and-forget: a failure to deliver is dropped and never fails the work.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace velk
