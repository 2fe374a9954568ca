// The reader's error messages; they reach users and are compared byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velk {

// "invalid type: <description>, expected <expectation>"
std::string invalid_type_message(std::string_view description, std::string_view expectation);

// "invalid value: <description>, expected <expectation>"
std::string invalid_value_message(std::string_view description, std::string_view expectation);

// "missing field `<key>`"
std::string missing_field_message(std::string_view key);

// "invalid length <length>, expected <expectation>"
std::string invalid_length_message(size_t length, std::string_view expectation);

// "struct <name>": what a record reader expects of a value.
std::string record_expectation(std::string_view name);

// "struct <name> with <count> elements" ("element" when there is one): what a
// record read from an array expects of its length.
std::string record_length_expectation(std::string_view name, size_t count);

// What an array with elements left over should have had.
inline constexpr std::string_view kFewerElementsExpectation = "fewer elements in array";

// A command argument that does not read:
// "invalid args `<key>` for command `<command>`: <message>".
std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view message);

// A command argument that is absent: "command <command> missing required key <key>".
std::string missing_argument_message(std::string_view command, std::string_view key);

}  // namespace velk
