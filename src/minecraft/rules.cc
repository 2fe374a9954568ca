#include "minecraft/rules.h"

#include <string_view>

#include "manifest_trust/platform.h"

namespace velk {
namespace {

// The one feature this launcher supports: it always passes a window size.
constexpr std::string_view kCustomResolutionFeature = "has_custom_resolution";

bool os_matches(const RuleOs& os) {
  const Platform here = current_platform();
  if (os.name && *os.name != here.os) return false;
  // A substring test, as the metadata writes "x86" for rules meant for any x86 build.
  if (os.arch && here.arch.find(*os.arch) == std::string::npos) return false;
  return true;
}

}  // namespace

bool rule_matches(const Rule& rule) {
  if (rule.os && !os_matches(*rule.os)) return false;
  if (rule.features) {
    for (const auto& [feature, wanted] : *rule.features) {
      const bool have = feature == kCustomResolutionFeature;
      if (wanted != have) return false;
    }
  }
  return true;
}

bool last_matching_rule_allows(const std::vector<Rule>& rules) {
  bool allowed = false;
  for (const Rule& rule : rules)
    if (rule_matches(rule)) allowed = rule.action == "allow";
  return allowed;
}

bool rules_allow(const std::optional<std::vector<Rule>>& rules) {
  return !rules || last_matching_rule_allows(*rules);
}

bool argument_rules_allow(const std::vector<Rule>& rules) {
  return rules.empty() || last_matching_rule_allows(rules);
}

}  // namespace velk
