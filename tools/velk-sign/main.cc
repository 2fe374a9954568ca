// velk-sign: the publisher's tool. It makes the key pair and the trusted key set a
// release build embeds, signs profile manifests and update records, and checks
// signatures exactly as the launcher does. Not shipped with the launcher.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "options.h"
#include "publish.h"

namespace {

using namespace velk::sign_tool;

struct Command {
  std::string_view name;
  std::string_view usage;  // the arguments after the command's name
  std::vector<OptionRule> options;
  std::function<int(const Options&)> run;
};

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"keygen",
       "--out <private-key.pem> [--public-out <public-key.txt>]",
       {{"--out", true}, {"--public-out"}},
       [](const Options& o) {
         return run_keygen({option_value(o, "--out"), option_value(o, "--public-out")});
       }},
      {"public-key",
       "--key <private-key.pem>",
       {{"--key", true}},
       [](const Options& o) { return run_public_key(option_value(o, "--key")); }},
      {"trusted-keys",
       "--public-key <key-id>=<public-key-file> [--public-key ...] [--out <trusted-keys.json>]",
       {{"--public-key", true, true}, {"--out"}},
       [](const Options& o) { return run_trusted_keys(o.at("--public-key"), option_value(o, "--out")); }},
      {"sign",
       "--key <private-key.pem> --key-id <id> --trusted-keys <trusted-keys.json> [--in <manifest.json>] "
       "[--out <envelope.json>]",
       {{"--key", true}, {"--key-id", true}, {"--trusted-keys", true}, {"--in"}, {"--out"}},
       [](const Options& o) {
         SignOptions options;
         options.key_file = option_value(o, "--key");
         options.key_id = option_value(o, "--key-id");
         options.trusted_keys_file = option_value(o, "--trusted-keys");
         options.in_file = option_value(o, "--in");
         options.out_file = option_value(o, "--out");
         return run_sign(options);
       }},
      {"update-record",
       "--key <private-key.pem> --key-id <id> --version <x.y.z> --notes <text> --url <https-url> "
       "--file <executable> [--out <record.json>] [--allow-test-build-not-for-players]",
       {{"--key", true},
        {"--key-id", true},
        {"--version", true},
        {"--notes", true},
        {"--url", true},
        {"--file", true},
        {"--out"},
        {std::string(kAllowTestBuild), false, false, true}},
       [](const Options& o) {
         return run_update_record({option_value(o, "--key"), option_value(o, "--key-id"),
                                   option_value(o, "--version"), option_value(o, "--notes"),
                                   option_value(o, "--url"), option_value(o, "--file"),
                                   option_value(o, "--out"), o.contains(std::string(kAllowTestBuild))});
       }},
      {"sign-bytes",
       "--key <private-key.pem>   < bytes",
       {{"--key", true}},
       [](const Options& o) { return run_sign_bytes(option_value(o, "--key")); }},
  };
  return table;
}

constexpr std::string_view kVerifyUsage = "<public-key-base64> <signature-base64>   < message";

std::string usage_line(std::string_view name, std::string_view usage) {
  return "  velk-sign " + std::string(name) + " " + std::string(usage) + "\n";
}

std::string full_usage() {
  std::string text = "usage:\n";
  for (const Command& command : commands()) text += usage_line(command.name, command.usage);
  text += usage_line("verify", kVerifyUsage);
  text +=
      "--in and --out default to standard input and output. sign and update-record sign only for a\n"
      "key that the trusted-keys document (sign) or the executable (update-record) trusts under --key-id.\n"
      "update-record takes a --url only on a host that the executable trusts for its updates, written\n"
      "as the launcher's URL parser writes it (lower case, no default port, spaces as %20, ...).\n"
      "update-record publishes only a release build that does not trust the development key\n"
      "(velk-dev-key); " +
      std::string(kAllowTestBuild) +
      " lets the project's own tests publish\n"
      "another build, which no player's launcher may install.\n"
      "A public key file holds the Base64 line that keygen and public-key print, or a PEM public key.\n";
  return text;
}

int usage(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  return 2;
}

int command_usage(std::string_view name, std::string_view line) {
  return usage("usage:\n" + usage_line(name, line));
}

// What is wrong with the options first: the usage line alone would not say which.
int options_problem(std::string_view name, const std::string& problem, std::string_view line) {
  std::fprintf(stderr, "velk-sign: %s: %s\n", std::string(name).c_str(), problem.c_str());
  return command_usage(name, line);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(full_usage());
  const std::string_view name = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);

  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(full_usage().c_str(), stdout);
    return 0;
  }
  if (name == "verify") {
    if (args.size() != 2) return command_usage(name, kVerifyUsage);
    return run_verify(args[0], args[1]);
  }
  for (const Command& command : commands()) {
    if (command.name != name) continue;
    const auto options = parse_options(args, command.options);
    if (!options) return options_problem(name, options.error(), command.usage);
    return command.run(*options);
  }
  return usage(full_usage());
}
