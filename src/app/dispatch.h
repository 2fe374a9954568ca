// The command handler: the only way in which the page reaches the back end.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/application.h"

namespace velk {

// The means to answer one call, used exactly once, from any thread.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(std::string json) = 0;  // the success value, as JSON text
  virtual void reject(std::string json) = 0;   // what the page receives as the rejection
};

// Answers the thirteen commands: quick ones before returning, the others from a
// task on the application's task pool. Answers false for an unknown name, which
// the caller rejects with "Command <name> not found".
bool dispatch_command(Application& app, std::string_view name, nlohmann::json arguments,
                      std::shared_ptr<Reply> reply);

// The rejection text of an unknown command.
std::string command_not_found_text(std::string_view name);

}  // namespace velk
