#include "minecraft/json_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace velk {
namespace {

std::string parse_error(std::string_view text) {
  auto tree = parse_json_tree(text);
  return tree ? "ok" : tree.error();
}

TEST(ParseJsonTree, SyntaxErrorsSayWhatAndWhere) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // no byte order mark
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\n  \"a\": [1,\n  ]\n}", "trailing comma at line 3 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"True", "expected value at line 1 column 1"},
      {"[\"a", "EOF while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      // A line feed read as the last byte puts the position at column 0 of the next line.
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"[1.x]", "invalid number at line 1 column 4"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {"1e999", "number out of range at line 1 column 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

TEST(ParseJsonTree, RefusesNestingDeeperThan128Levels) {
  EXPECT_EQ(parse_error(std::string(128, '[') + std::string(128, ']')), "ok");
  EXPECT_EQ(parse_error(std::string(129, '[') + std::string(129, ']')),
            "recursion limit exceeded at line 1 column 129");
  // A hostile document fails fast instead of exhausting the stack.
  EXPECT_EQ(parse_error(std::string(1'000'000, '{')), "key must be a string at line 1 column 2");
  EXPECT_EQ(parse_error(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 129");
}

TEST(ParseJsonTree, NumbersAreUnsignedOnlyWithoutSignFractionOrExponent) {
  struct Case {
    const char* text;
    nlohmann::json::value_t type;
    std::string dump;
  };
  using Type = nlohmann::json::value_t;
  const Case cases[] = {
      {"0", Type::number_unsigned, "0"},
      {"18446744073709551615", Type::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", Type::number_float, "1.8446744073709552e+19"},
      {"-1", Type::number_integer, "-1"},
      {"-9223372036854775808", Type::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", Type::number_float, "-9.223372036854776e+18"},
      {"-0", Type::number_float, "-0.0"},
      {"1.0", Type::number_float, "1.0"},
      {"1e2", Type::number_float, "100.0"},
      {"2.5E-1", Type::number_float, "0.25"},
  };
  for (const Case& c : cases) {
    auto tree = parse_json_tree(c.text);
    ASSERT_TRUE(tree) << c.text << ": " << tree.error();
    EXPECT_EQ(tree->scalar.type(), c.type) << c.text;
    EXPECT_EQ(tree->scalar.dump(), c.dump) << c.text;
    EXPECT_EQ(tree->end, std::string_view(c.text).size()) << c.text;
  }
}

TEST(ParseJsonTree, DecodesStringEscapesToUtf8) {
  auto tree = parse_json_tree(R"("a\"\\\/\b\f\n\r\t\u00e9\u4e2d\ud83d\ude00")");
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->scalar.get<std::string>(), "a\"\\/\b\f\n\r\t\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  // Raw UTF-8 passes through unchanged.
  tree = parse_json_tree("\"\xD0\xAF \xF0\x9F\x98\x80\"");
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->scalar.get<std::string>(), "\xD0\xAF \xF0\x9F\x98\x80");
}

TEST(ParseJsonTree, KeepsMembersInSourceOrderWithTheirPositions) {
  const std::string text = "{\"b\": 1,\n \"a\": [true, null],\n \"b\": {\"c\": \"x\"}}";
  auto tree = parse_json_tree(text);
  ASSERT_TRUE(tree) << tree.error();
  ASSERT_EQ(tree->kind, JsonNode::Kind::Object);
  EXPECT_EQ(tree->keys, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(tree->key_ends, (std::vector<size_t>{4, 13, 33}));
  EXPECT_EQ(tree->end, text.size());
  ASSERT_EQ(tree->children.size(), 3u);
  EXPECT_EQ(tree->children[0].end, 7u);
  EXPECT_EQ(tree->children[1].kind, JsonNode::Kind::Array);
  EXPECT_EQ(tree->children[1].end, 27u);
  EXPECT_TRUE(tree->children[1].children[1].is_null());
  // As a DOM value, the later of a repeated key wins.
  EXPECT_EQ(json_node_to_value(*tree), nlohmann::json::parse(R"({"a":[true,null],"b":{"c":"x"}})"));
}

TEST(ParseJsonTree, RoundTripsThroughDomValues) {
  const nlohmann::json value =
      nlohmann::json::parse(R"({"rules":[{"action":"allow"}],"value":["a",1,-2,0.5]})");
  const JsonNode node = json_node_from_value(value);
  EXPECT_EQ(node.end, kNoTextOffset);
  EXPECT_EQ(json_node_to_value(node), value);
}

TEST(TextPositionSuffix, CountsLinesFromOneAndBytesUpToTheLastRead) {
  EXPECT_EQ(text_position_suffix("abc", 0), " at line 1 column 0");
  EXPECT_EQ(text_position_suffix("abc", 3), " at line 1 column 3");
  EXPECT_EQ(text_position_suffix("ab\ncd", 3), " at line 2 column 0");
  EXPECT_EQ(text_position_suffix("ab\ncd", 5), " at line 2 column 2");
  EXPECT_EQ(text_position_suffix("a\n\n\xD0\xAF}", 6), " at line 3 column 3");  // bytes, not characters
}

}  // namespace
}  // namespace velk
