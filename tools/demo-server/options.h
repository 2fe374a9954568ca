// The demo server's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"

namespace velk::demo {

// Defaults that the build compiles in (its folders and key).
struct OptionDefaults {
  std::string state_dir;
  std::string content_dir;
  std::string key_file;
  std::string jdk_dir;
};

struct DemoOptions {
  int port = 47443;  // 0: any free port, printed at start
  std::string state_dir;
  std::string content_dir;
  std::string key_file;
  std::string jdk_dir;
  int game_seconds = 20;
  bool newer_update = false;
  std::optional<std::string> update_binary;
  std::string update_gate;  // the newer executable's second half waits for this file
  bool help = false;
};

extern const char kDemoUsage[];

// The options of `args` (without the program name), or the text of the first mistake.
Expected<DemoOptions, std::string> parse_demo_options(const std::vector<std::string>& args,
                                                      const OptionDefaults& defaults);

}  // namespace velk::demo
