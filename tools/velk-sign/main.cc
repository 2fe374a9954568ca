// velk-sign: the developer tool that signs manifests and checks signatures
// exactly as the launcher does. Not shipped with the launcher.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"

namespace {

using velk::sign_tool::SignOptions;

constexpr char kUsage[] =
    "usage:\n"
    "  velk-sign verify <public-key-base64> <signature-base64>   < message\n"
    "  velk-sign sign --key <private-key.pem> [--key-id <id>] [--in <manifest.json>] [--out "
    "<envelope.json>]\n"
    "  velk-sign sign-bytes --key <private-key.pem>   < bytes\n"
    "  velk-sign public-key --key <private-key.pem>\n"
    "The key id defaults to velk-dev-key; --in and --out default to standard input and output.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Reads "--name value" pairs; false on an unknown or repeated name, a missing
// value, or a missing --key. `allow_all` admits the options of `sign`.
bool parse_options(const std::vector<std::string>& args, bool allow_all, SignOptions& options) {
  bool seen_key = false, seen_id = false, seen_in = false, seen_out = false;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return false;
    const std::string& name = args[i];
    const std::string& value = args[i + 1];
    auto take = [&](bool& seen, std::string& field) {
      if (seen) return false;
      seen = true;
      field = value;
      return true;
    };
    bool ok = false;
    if (name == "--key")
      ok = take(seen_key, options.key_file);
    else if (allow_all && name == "--key-id")
      ok = take(seen_id, options.key_id);
    else if (allow_all && name == "--in")
      ok = take(seen_in, options.in_file);
    else if (allow_all && name == "--out")
      ok = take(seen_out, options.out_file);
    if (!ok) return false;
  }
  return seen_key;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);

  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "verify") {
    if (args.size() != 2) return usage();
    return velk::sign_tool::run_verify(args[0], args[1]);
  }
  SignOptions options;
  if (command == "sign") {
    if (!parse_options(args, true, options)) return usage();
    return velk::sign_tool::run_sign(options);
  }
  if (command == "sign-bytes" || command == "public-key") {
    if (!parse_options(args, false, options)) return usage();
    return command == "sign-bytes" ? velk::sign_tool::run_sign_bytes(options.key_file)
                                   : velk::sign_tool::run_public_key(options.key_file);
  }
  return usage();
}
