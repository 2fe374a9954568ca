// Whether a library or an argument template applies to this launcher, by the
// rules of the version metadata.
#pragma once

#include <optional>
#include <vector>

#include "minecraft/version_metadata.h"

namespace velk {

// True when the rule applies here: its os name (when given) is the running os,
// its os arch (when given) is contained in the running arch text (so "x86" and
// "64" match "x86_64", "arm64" does not), and every feature it names has the
// launcher's value: "has_custom_resolution" true, every other feature false.
bool rule_matches(const Rule& rule);

// The last matching rule decides: allowed when its action is exactly "allow";
// when no rule matches, not allowed. An empty list is therefore not allowed.
bool last_matching_rule_allows(const std::vector<Rule>& rules);

// A library's rules: an absent list allows, otherwise the last matching rule decides.
bool rules_allow(const std::optional<std::vector<Rule>>& rules);

// An argument template's rules: unlike libraries, an empty list allows too.
bool argument_rules_allow(const std::vector<Rule>& rules);

}  // namespace velk
