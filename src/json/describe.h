// Texts that name an offending JSON value inside reader messages.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace velk {

// The shortest digits that read back as the same double, laid out positionally
// with a decimal point: 100.0 -> "100.0", 1e-7 -> "0.0000001". Non-finite values
// give "inf", "-inf" and "NaN".
std::string format_float_positional(double value);

// `text` in double quotes with debug escaping: \" \\ \n \r \t \0, and control,
// invisible and line-separator characters as \u{hex}. Bytes that are not UTF-8
// become U+FFFD so that the message stays valid UTF-8.
std::string quote_debug_string(std::string_view text);

// The descriptions of one value of each kind.
std::string describe_null();
std::string describe_boolean(bool value);
std::string describe_unsigned(uint64_t value);  // "integer `65536`"
std::string describe_signed(int64_t value);     // "integer `-1`"
std::string describe_float(double value);       // "floating point `1.5`"
std::string describe_string(std::string_view value);
std::string describe_sequence();
std::string describe_map();

// The description of a DOM value, by its kind.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace velk
