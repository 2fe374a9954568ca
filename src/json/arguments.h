// Reading one member of a command's arguments object, with the command's messages.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "json/messages.h"
#include "json/reader.h"

namespace velk {

// Reads arguments[key] with `read`. The failure is "invalid args `<key>` for
// command `<command>`: " followed by the reader's message, or, when the member is
// absent (or `arguments` is not an object), by "command <command> missing required key <key>".
template <class Read>
JsonRead<json_read_value_t<Read>> read_command_argument(std::string_view command,
                                                        const nlohmann::json& arguments, std::string_view key,
                                                        Read read) {
  if (!arguments.is_object() || !arguments.contains(key))
    return unexpected(invalid_args_message(key, command, missing_argument_message(command, key)));
  const auto member = arguments.find(key);
  auto value = read(*member);
  if (!value) return unexpected(invalid_args_message(key, command, value.error()));
  return std::move(*value);
}

}  // namespace velk
