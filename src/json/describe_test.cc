#include "json/describe.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velk {
namespace {

TEST(FormatFloatPositional, ShortestDigitsWithoutExponent) {
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {1.5, "1.5"},       {100.0, "100.0"},     {1e-7, "0.0000001"},
      {0.1, "0.1"},       {-2.25, "-2.25"},     {123456.789, "123456.789"},
      {0.0, "0.0"},       {-0.0, "-0.0"},       {18446744073709551616.0, "18446744073709552000.0"},
      {1.0 / 0.0, "inf"}, {-1.0 / 0.0, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_float_positional(c.value), c.text) << c.text;
}

TEST(FormatFloatPositional, ExtremeExponents) {
  EXPECT_EQ(format_float_positional(1e300), "1" + std::string(300, '0') + ".0");
  // The smallest subnormal: 323 zeros after the point, then its one digit.
  EXPECT_EQ(format_float_positional(5e-324), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(format_float_positional(1.7976931348623157e308).substr(0, 18), "179769313486231570");
}

TEST(QuoteDebugString, EscapesOnlyWhatIsInvisibleOrSpecial) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"\xc2\x85|\xc2\xad|\xc2\xa0", "\"\\u{85}|\\u{ad}|\xc2\xa0\""},  // NEL and soft hyphen; NBSP stays
      {"\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\xa8\xe2\x80\xa9\xef\xbb\xbf",
       "\"\\u{200b}\\u{200f}\\u{2028}\\u{2029}\\u{feff}\""},
      {"caf\xc3\xa9 \xf0\x9f\x8e\xae 'q' /", "\"caf\xc3\xa9 \xf0\x9f\x8e\xae 'q' /\""},
      {"\x08\x0c", "\"\\u{8}\\u{c}\""},
      {"a\xff"
       "b\xe2\x80",
       "\"a\xef\xbf\xbd"
       "b\xef\xbf\xbd\xef\xbf\xbd\""},  // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(quote_debug_string(c.text), c.quoted) << c.quoted;
}

TEST(DescribeJsonValue, NamesEachKindOfParsedValue) {
  struct Case {
    const char* json;
    std::string description;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"65536", "integer `65536`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"1.5", "floating point `1.5`"},
      {"1e2", "floating point `100.0`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"\"x\\ty\"", "string \"x\\ty\""},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(describe_json_value(nlohmann::json::parse(c.json)), c.description) << c.json;
}

}  // namespace
}  // namespace velk
