#include "options.h"

#include <algorithm>

namespace velk::sign_tool {

Expected<Options, std::string> parse_options(const std::vector<std::string>& args,
                                             const std::vector<OptionRule>& rules) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const auto rule =
        std::find_if(rules.begin(), rules.end(), [&](const OptionRule& s) { return s.name == args[i]; });
    if (rule == rules.end()) return unexpected("there is no option " + args[i]);
    if (!rule->flag && i + 1 >= args.size()) return unexpected(rule->name + " takes a value");
    std::vector<std::string>& values = options[rule->name];
    if (!values.empty() && !rule->repeatable) return unexpected(rule->name + " is given twice");
    values.push_back(rule->flag ? std::string() : args[++i]);
  }
  for (const OptionRule& rule : rules)
    if (rule.required && !options.contains(rule.name)) return unexpected(rule.name + " is required");
  return options;
}

std::string option_value(const Options& options, const std::string& name) {
  const auto found = options.find(name);
  return found == options.end() || found->second.empty() ? std::string() : found->second.front();
}

}  // namespace velk::sign_tool
