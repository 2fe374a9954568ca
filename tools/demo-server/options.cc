/*
 * Turns the demo server's argument list into a DemoOptions, starting from the build's compiled-in
 * folders and key and letting each recognised flag override them. Arguments are read left to
 * right, and a later repeat of a flag replaces the earlier value. Parsing stops at the first
 * mistake, and the error carries that mistake's text.
 */
#include "options.h"

#include <charconv>

namespace velk::demo {
namespace {

// Accepts `text` only when the whole string is a decimal int within [low, high]. For example,
// "80x", "" and "+5" all fail, while "-1" parses but is below a low of 0.
std::optional<int> number_in(const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing characters, which from_chars would otherwise leave unread
  // without reporting an error.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

}  // namespace

// Only the help text is defined here; parse_demo_options never prints it and only sets `help`.
const char kDemoUsage[] =
    "usage: velk-demo-server [--port N] [--state DIR] [--game-seconds N] [--newer-update --update-binary "
    "FILE\n"
    "                        [--update-gate FILE]]\n"
    "                        [--content DIR] [--key FILE] [--jdk DIR]\n"
    "  --port N           HTTPS port on 127.0.0.1 (default 47443; 0 picks a free one)\n"
    "  --state DIR        CA, certificate, the packed Java runtime and the sign-in sessions\n"
    "                     (kept between starts)\n"
    "  --game-seconds N   how long the demo game runs between its lines (default 20)\n"
    "  --newer-update     publish an update record newer than this build\n"
    "  --update-binary F  the executable the update record names\n"
    "  --update-gate G    send that executable's second half only once the file G exists\n"
    "  --content DIR      the demo's own game and profile files (made by the build)\n"
    "  --key FILE         the development signing key (PEM)\n"
    "  --jdk DIR          the JDK packed as the profiles' Java runtime\n";

Expected<DemoOptions, std::string> parse_demo_options(const std::vector<std::string>& args,
                                                      const OptionDefaults& defaults) {
  DemoOptions options;
  options.state_dir = defaults.state_dir;
  options.content_dir = defaults.content_dir;
  options.key_file = defaults.key_file;
  options.jdk_dir = defaults.jdk_dir;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // The two value-less flags are matched before a value is taken, so they never consume the next
    // argument.
    if (name == "--help") {
      options.help = true;
      continue;
    }
    if (name == "--newer-update") {
      options.newer_update = true;
      continue;
    }
    // Every other name takes the following argument as its value. A trailing "--port" with nothing
    // after it ends here, and so does an unknown last argument.
    if (i + 1 >= args.size()) return unexpected("unknown option or missing value: " + name);
    // The pre-increment steps over the value, so the next turn starts at the following flag. In
    // "--port --state", "--state" is taken as the port's value and fails the number check.
    const std::string& value = args[++i];
    if (name == "--port") {
      const auto port = number_in(value, 0, 65535);
      if (!port) return unexpected("--port takes a number from 0 to 65535, not " + value);
      options.port = *port;
    } else if (name == "--game-seconds") {
      const auto seconds = number_in(value, 0, 3600);
      if (!seconds) return unexpected("--game-seconds takes a number from 0 to 3600, not " + value);
      options.game_seconds = *seconds;
    } else if (name == "--update-gate") {
      options.update_gate = value;
    } else if (name == "--state") {
      options.state_dir = value;
    } else if (name == "--content") {
      options.content_dir = value;
    } else if (name == "--key") {
      options.key_file = value;
    } else if (name == "--jdk") {
      options.jdk_dir = value;
    } else if (name == "--update-binary") {
      options.update_binary = value;
    } else {
      return unexpected("unknown option: " + name);
    }
  }
  // Rules that involve two flags are checked after the loop, so the flags may come in any order.
  if (options.newer_update && !options.update_binary)
    return unexpected(std::string("--newer-update needs --update-binary"));
  // The key comes from --key or from the build's default, and an empty result from both is
  // refused.
  if (options.key_file.empty())
    return unexpected(std::string("no signing key: this build has none, give --key"));
  return options;
}

}  // namespace velk::demo
