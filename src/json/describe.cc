#include "json/describe.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace velk {

namespace {

struct DecodedChar {
  char32_t code_point;
  size_t length;  // bytes consumed
  bool valid;
};

// Decodes one UTF-8 sequence at the start of `text`; an invalid one consumes one byte.
DecodedChar decode_utf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  size_t length = 0;
  char32_t code_point = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return {0xFFFD, 1, false};
  }
  if (text.size() < length) return {0xFFFD, 1, false};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0xFFFD, 1, false};
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
    return {0xFFFD, 1, false};
  return {code_point, length, true};
}

// Characters that would be invisible or break the line in a message.
bool needs_unicode_escape(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

}  // namespace

std::string format_float_positional(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // Shortest round-trip digits as "d.ddde±XX", then laid out without the exponent.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes always hold a double in scientific form
  const std::string_view scientific(buffer, end - buffer);
  const size_t e_pos = scientific.find('e');
  const int exponent = std::atoi(std::string(scientific.substr(e_pos + 1)).c_str());

  std::string_view mantissa = scientific.substr(0, e_pos);
  std::string result;
  if (!mantissa.empty() && mantissa[0] == '-') {
    result += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;

  // The decimal point goes after `integer_digits` digits of `digits`.
  const long integer_digits = static_cast<long>(exponent) + 1;
  const long digit_count = static_cast<long>(digits.size());
  if (integer_digits <= 0) {
    result += "0.";
    result.append(static_cast<size_t>(-integer_digits), '0');
    result += digits;
  } else if (integer_digits >= digit_count) {
    result += digits;
    result.append(static_cast<size_t>(integer_digits - digit_count), '0');
    result += ".0";
  } else {
    result.append(digits, 0, static_cast<size_t>(integer_digits));
    result += '.';
    result.append(digits, static_cast<size_t>(integer_digits));
  }
  return result;
}

std::string quote_debug_string(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const DecodedChar c = decode_utf8(text);
    switch (c.code_point) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (!c.valid) {
          out += "\xEF\xBF\xBD";
        } else if (needs_unicode_escape(c.code_point)) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c.code_point));
          out += hex;
        } else {
          out.append(text.substr(0, c.length));
        }
    }
    text.remove_prefix(c.length);
  }
  out += '"';
  return out;
}

std::string describe_null() {
  return "null";
}
std::string describe_boolean(bool value) {
  return value ? "boolean `true`" : "boolean `false`";
}
std::string describe_unsigned(uint64_t value) {
  return "integer `" + std::to_string(value) + "`";
}
std::string describe_signed(int64_t value) {
  return "integer `" + std::to_string(value) + "`";
}
std::string describe_float(double value) {
  return "floating point `" + format_float_positional(value) + "`";
}
std::string describe_string(std::string_view value) {
  return "string " + quote_debug_string(value);
}
std::string describe_sequence() {
  return "sequence";
}
std::string describe_map() {
  return "map";
}

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return describe_null();
    case Type::boolean:
      return describe_boolean(value.get<bool>());
    case Type::number_unsigned:
      return describe_unsigned(value.get<uint64_t>());
    case Type::number_integer:
      return describe_signed(value.get<int64_t>());
    case Type::number_float:
      return describe_float(value.get<double>());
    case Type::string:
      return describe_string(value.get_ref<const std::string&>());
    case Type::array:
      return describe_sequence();
    case Type::binary:
      return "byte array";
    case Type::discarded:  // only a failed parse yields one; never read as a value
      return "unit value";
    case Type::object:
      break;
  }
  return describe_map();
}

}  // namespace velk
