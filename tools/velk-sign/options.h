// The "--name value" options of the tool's commands.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/expected.h"

namespace velk::sign_tool {

struct OptionRule {
  std::string name;  // with its leading "--"
  bool required = false;
  bool repeatable = false;
  bool flag = false;  // takes no value
};

// Each option's values in the order given; a flag that was given has one empty value.
using Options = std::map<std::string, std::vector<std::string>>;

// The options in `args`; otherwise what is wrong, naming the option: a name not in
// `rules`, a repeat of an option that is not repeatable, a name without a value, or a
// missing required option (the first in `rules`).
Expected<Options, std::string> parse_options(const std::vector<std::string>& args,
                                             const std::vector<OptionRule>& rules);

// The option's only (or first) value, or "" when it was not given.
std::string option_value(const Options& options, const std::string& name);

}  // namespace velk::sign_tool
