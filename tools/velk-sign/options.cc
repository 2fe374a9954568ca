#include "options.h"

#include <algorithm>

namespace velk::sign_tool {

std::optional<Options> parse_options(const std::vector<std::string>& args,
                                     const std::vector<OptionSpec>& specs) {
  Options options;
  for (size_t i = 0; i < args.size(); i += 2) {
    const auto spec =
        std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.name == args[i]; });
    if (spec == specs.end() || i + 1 >= args.size()) return std::nullopt;
    std::vector<std::string>& values = options[spec->name];
    if (!values.empty() && !spec->repeatable) return std::nullopt;
    values.push_back(args[i + 1]);
  }
  for (const OptionSpec& spec : specs)
    if (spec.required && !options.contains(spec.name)) return std::nullopt;
  return options;
}

std::string option_value(const Options& options, const std::string& name) {
  const auto found = options.find(name);
  return found == options.end() || found->second.empty() ? std::string() : found->second.front();
}

}  // namespace velk::sign_tool
