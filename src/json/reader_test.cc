#include "json/reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/arguments.h"

namespace velk {
namespace {

using nlohmann::json;

// The reader's message, or "ok <value>" when it reads.
template <class T>
std::string outcome(const JsonRead<T>& result) {
  if (!result) return result.error();
  if constexpr (std::is_same_v<T, std::string>)
    return "ok " + *result;
  else if constexpr (std::is_same_v<T, bool>)
    return *result ? "ok true" : "ok false";
  else
    return "ok " + std::to_string(*result);
}

TEST(ReadJsonUnsigned, AcceptsOnlyIntegersInRange) {
  struct Case {
    const char* json;
    std::string u16, u32, u64;
  };
  const Case cases[] = {
      {"0", "ok 0", "ok 0", "ok 0"},
      {"65535", "ok 65535", "ok 65535", "ok 65535"},
      {"65536", "invalid value: integer `65536`, expected u16", "ok 65536", "ok 65536"},
      {"4294967296", "invalid value: integer `4294967296`, expected u16",
       "invalid value: integer `4294967296`, expected u32", "ok 4294967296"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u16",
       "invalid value: integer `18446744073709551615`, expected u32", "ok 18446744073709551615"},
      {"18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u16",
       "invalid type: floating point `18446744073709552000.0`, expected u32",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"-1", "invalid value: integer `-1`, expected u16", "invalid value: integer `-1`, expected u32",
       "invalid value: integer `-1`, expected u64"},
      {"1.0", "invalid type: floating point `1.0`, expected u16",
       "invalid type: floating point `1.0`, expected u32",
       "invalid type: floating point `1.0`, expected u64"},
      {"1e3", "invalid type: floating point `1000.0`, expected u16",
       "invalid type: floating point `1000.0`, expected u32",
       "invalid type: floating point `1000.0`, expected u64"},
      {"\"7\"", "invalid type: string \"7\", expected u16", "invalid type: string \"7\", expected u32",
       "invalid type: string \"7\", expected u64"},
      {"null", "invalid type: null, expected u16", "invalid type: null, expected u32",
       "invalid type: null, expected u64"},
  };
  for (const Case& c : cases) {
    const json value = json::parse(c.json);
    EXPECT_EQ(outcome(read_json_u16(value)), c.u16) << c.json;
    EXPECT_EQ(outcome(read_json_u32(value)), c.u32) << c.json;
    EXPECT_EQ(outcome(read_json_u64(value)), c.u64) << c.json;
  }
}

TEST(ReadJsonUnsigned, BuiltSignedValuesAreCheckedByValue) {
  // Values built in code hold non-negative numbers as signed integers.
  EXPECT_EQ(outcome(read_json_u16(json(int64_t{80}))), "ok 80");
  EXPECT_EQ(outcome(read_json_u16(json(int64_t{70000}))), "invalid value: integer `70000`, expected u16");
}

TEST(ReadJsonTextAndBool, AcceptOnlyTheirOwnType) {
  EXPECT_EQ(outcome(read_json_text(json::parse("\"a b\""))), "ok a b");
  EXPECT_EQ(outcome(read_json_text(json::parse("true"))), "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(outcome(read_json_text(json::parse("[\"a\"]"))), "invalid type: sequence, expected a string");
  EXPECT_EQ(outcome(read_json_bool(json::parse("false"))), "ok false");
  EXPECT_EQ(outcome(read_json_bool(json::parse("0"))), "invalid type: integer `0`, expected a boolean");
  EXPECT_EQ(outcome(read_json_bool(json::parse("{}"))), "invalid type: map, expected a boolean");
}

TEST(ReadJsonList, NullIsNotEmptyAndTheFirstBadElementFails) {
  const auto read = [](const char* text) { return read_json_list(json::parse(text), read_json_u16); };
  ASSERT_TRUE(read("[]"));
  EXPECT_TRUE(read("[]")->empty());
  ASSERT_TRUE(read("[1,2]"));
  EXPECT_EQ(*read("[1,2]"), (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(read("null").error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(read("{}").error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(read("[1,\"x\",70000]").error(), "invalid type: string \"x\", expected u16");
}

TEST(ReadJsonOptional, NullIsAbsent) {
  const auto absent = read_json_optional(json(nullptr), read_json_text);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  const auto present = read_json_optional(json(""), read_json_text);
  ASSERT_TRUE(present);
  EXPECT_EQ(*present, std::optional<std::string>(""));
  EXPECT_EQ(read_json_optional(json(1), read_json_text).error(),
            "invalid type: integer `1`, expected a string");
}

// A record with one member of each presence.
struct Sample {
  std::string name;
  std::optional<uint32_t> count;
  std::vector<std::string> tags;
  bool enabled = false;
};

const JsonRecordLayout<Sample>& sample_layout() {
  static const JsonRecordLayout<Sample> layout{
      "Sample",
      {
          json_field("name", &Sample::name, read_json_text),
          json_optional_field("count", &Sample::count, read_json_u32),
          json_list_field_or_empty("tags", &Sample::tags, read_json_text),
          json_field("enabled", &Sample::enabled, read_json_bool),
      }};
  return layout;
}

std::string read_sample(const std::string& text) {
  const auto sample = read_json_record(json::parse(text), sample_layout());
  if (!sample) return sample.error();
  std::string out = "ok " + sample->name + " count=" + (sample->count ? std::to_string(*sample->count) : "-");
  for (const std::string& tag : sample->tags) out += " #" + tag;
  return out + (sample->enabled ? " on" : " off");
}

TEST(ReadJsonRecord, FromObjectAndArray) {
  struct Case {
    std::string json;
    std::string outcome;
  };
  const Case cases[] = {
      // Object form.
      {R"({"name":"a","count":3,"tags":["x","y"],"enabled":true})", "ok a count=3 #x #y on"},
      {R"({"enabled":false,"name":"a"})", "ok a count=- off"},
      {R"({"name":"a","count":null,"enabled":true})", "ok a count=- on"},
      {R"({"name":"a","Enabled":true,"extra":{"deep":[null]},"enabled":true})", "ok a count=- on"},
      {R"({"name":"a","name":"b","enabled":true})", "ok b count=- on"},  // the last repeat counts
      {R"({"name":"a","tags":null,"enabled":true})", "invalid type: null, expected a sequence"},
      // Members fail in ascending key order, not in text or declaration order.
      {R"({"name":1,"enabled":"x"})", "invalid type: string \"x\", expected a boolean"},
      {R"({"tags":[1],"count":-1})", "invalid value: integer `-1`, expected u32"},
      // Missing required members are named in declaration order, after every value read.
      {R"({"tags":[]})", "missing field `name`"},
      {R"({"name":"a"})", "missing field `enabled`"},
      {R"({"enabled":true,"count":"3"})", "invalid type: string \"3\", expected u32"},
      // Array form.
      {R"(["a",3,["x"],true])", "ok a count=3 #x on"},
      {R"(["a",null,[],false])", "ok a count=- off"},
      {R"(["a"])", "invalid length 1, expected struct Sample with 4 elements"},
      {R"([])", "invalid length 0, expected struct Sample with 4 elements"},
      {R"(["a",1])", "invalid length 3, expected struct Sample with 4 elements"},  // tags falls back
      {R"(["a",1,[],true,null])", "invalid length 5, expected fewer elements in array"},
      {R"(["a",1,[],"no",null])", "invalid type: string \"no\", expected a boolean"},
      // Anything else.
      {R"("a")", "invalid type: string \"a\", expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample"},
      {R"(2)", "invalid type: integer `2`, expected struct Sample"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_sample(c.json), c.outcome) << c.json;
}

TEST(RecordLengthExpectation, CountsElementsInEnglish) {
  EXPECT_EQ(record_length_expectation("Platform", 2), "struct Platform with 2 elements");
  EXPECT_EQ(record_length_expectation("Id", 1), "struct Id with 1 element");
}

TEST(ReadCommandArgument, NamesTheCommandAndKey) {
  const auto read = [](const char* arguments) {
    return read_command_argument("set_port", json::parse(arguments), "port", read_json_u16);
  };
  ASSERT_TRUE(read(R"({"port":25565,"other":1})"));
  EXPECT_EQ(*read(R"({"port":25565})"), 25565);
  EXPECT_EQ(read(R"({"port":-1})").error(),
            "invalid args `port` for command `set_port`: invalid value: integer `-1`, expected u16");
  EXPECT_EQ(read(R"({"port":null})").error(),
            "invalid args `port` for command `set_port`: invalid type: null, expected u16");
  const std::string missing =
      "invalid args `port` for command `set_port`: command set_port missing required key port";
  EXPECT_EQ(read(R"({"Port":1})").error(), missing);
  EXPECT_EQ(read("null").error(), missing);
}

}  // namespace
}  // namespace velk
