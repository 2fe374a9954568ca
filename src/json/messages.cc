#include "json/messages.h"

namespace velk {

std::string invalid_type_message(std::string_view description, std::string_view expectation) {
  return "invalid type: " + std::string(description) + ", expected " + std::string(expectation);
}

std::string invalid_value_message(std::string_view description, std::string_view expectation) {
  return "invalid value: " + std::string(description) + ", expected " + std::string(expectation);
}

std::string missing_field_message(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string invalid_length_message(size_t length, std::string_view expectation) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expectation);
}

std::string record_expectation(std::string_view name) {
  return "struct " + std::string(name);
}

std::string record_length_expectation(std::string_view name, size_t count) {
  return record_expectation(name) + " with " + std::to_string(count) +
         (count == 1 ? " element" : " elements");
}

std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

std::string missing_argument_message(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

}  // namespace velk
