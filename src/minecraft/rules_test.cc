#include "minecraft/rules.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "minecraft/metadata_reader.h"

namespace velk {
namespace {

std::vector<Rule> read_rules(const std::string& text) {
  std::vector<Rule> rules;
  for (const nlohmann::json& element : nlohmann::json::parse(text)) {
    MetadataRead<Rule> rule = read_rule_value(element);
    EXPECT_TRUE(rule) << text << ": " << rule.error();
    if (rule) rules.push_back(*rule);
  }
  return rules;
}

struct RuleCase {
  const char* rules;  // a JSON list of rules
  bool library_allowed;
  bool argument_allowed;
};

// Libraries and argument templates agree on every list but the empty one.
TEST(Rules, MatrixOfOsArchAndFeatures) {
  const RuleCase cases[] = {
      {R"([])", false, true},
      {R"([{"action":"allow"}])", true, true},
      {R"([{"action":"disallow"}])", false, false},
      {R"([{"action":"Allow"}])", false, false},
      {R"([{"action":"allow","os":{"name":"linux"}}])", true, true},
      {R"([{"action":"allow","os":{"name":"Linux"}}])", false, false},
      {R"([{"action":"allow","os":{"name":"osx"}}])", false, false},
      {R"([{"action":"allow","os":{"name":"windows"}}])", false, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", true, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}])", false, false},
      {R"([{"action":"disallow","os":{"name":"linux"}},{"action":"allow"}])", true, true},
      {R"([{"action":"allow","os":{"arch":"x86_64"}}])", true, true},
      {R"([{"action":"allow","os":{"arch":"x86"}}])", true, true},
      {R"([{"action":"allow","os":{"arch":"64"}}])", true, true},
      {R"([{"action":"allow","os":{"arch":""}}])", true, true},
      {R"([{"action":"allow","os":{"arch":"arm64"}}])", false, false},
      {R"([{"action":"allow","os":{"arch":"x86_64_v2"}}])", false, false},
      {R"([{"action":"allow","os":{"name":"linux","arch":"arm64"}}])", false, false},
      {R"([{"action":"allow","os":{"name":"osx","arch":"x86"}}])", false, false},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", true, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":false}}])", false, false},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", false, false},
      {R"([{"action":"allow","features":{"is_demo_user":false}}])", true, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":true,"is_quick_play_multiplayer":true}}])",
       false, false},
      {R"([{"action":"allow","features":{}}])", true, true},
      {R"([{"action":"allow","os":{"name":"linux"},"features":{"has_custom_resolution":true}}])", true, true},
  };
  for (const RuleCase& c : cases) {
    const std::vector<Rule> rules = read_rules(c.rules);
    EXPECT_EQ(rules_allow(rules), c.library_allowed) << c.rules;
    EXPECT_EQ(argument_rules_allow(rules), c.argument_allowed) << c.rules;
  }
}

TEST(Rules, LibraryWithoutRuleListIsAllowed) {
  EXPECT_TRUE(rules_allow(std::nullopt));
  EXPECT_FALSE(rules_allow(std::vector<Rule>{}));
}

}  // namespace
}  // namespace velk
