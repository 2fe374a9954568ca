#include "json/reader.h"

#include <limits>

namespace velk {

namespace {

// An unsigned integer no wider than `maximum`; `expectation` names the width.
JsonRead<uint64_t> read_unsigned(const nlohmann::json& value, uint64_t maximum,
                                 std::string_view expectation) {
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    if (number > maximum) return unexpected(invalid_value_message(describe_unsigned(number), expectation));
    return number;
  }
  if (value.is_number_integer()) {
    // Parsed text gives a signed integer only when negative; built values may hold any.
    const int64_t number = value.get<int64_t>();
    if (number < 0 || static_cast<uint64_t>(number) > maximum)
      return unexpected(invalid_value_message(describe_signed(number), expectation));
    return static_cast<uint64_t>(number);
  }
  return unexpected(invalid_type_message(describe_json_value(value), expectation));
}

}  // namespace

JsonRead<std::string> read_json_text(const nlohmann::json& value) {
  if (!value.is_string()) return unexpected(invalid_type_message(describe_json_value(value), "a string"));
  return value.get<std::string>();
}

JsonRead<bool> read_json_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return unexpected(invalid_type_message(describe_json_value(value), "a boolean"));
  return value.get<bool>();
}

JsonRead<uint16_t> read_json_u16(const nlohmann::json& value) {
  VELK_TRY_ASSIGN(number, read_unsigned(value, std::numeric_limits<uint16_t>::max(), "u16"));
  return static_cast<uint16_t>(number);
}

JsonRead<uint32_t> read_json_u32(const nlohmann::json& value) {
  VELK_TRY_ASSIGN(number, read_unsigned(value, std::numeric_limits<uint32_t>::max(), "u32"));
  return static_cast<uint32_t>(number);
}

JsonRead<uint64_t> read_json_u64(const nlohmann::json& value) {
  return read_unsigned(value, std::numeric_limits<uint64_t>::max(), "u64");
}

}  // namespace velk
