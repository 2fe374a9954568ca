// Everything the demo serves besides the accounts, built once at start.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/expected.h"
#include "java_archive.h"
#include "served_files.h"
#include "signer.h"

namespace velk::demo {

struct ContentInput {
  std::string origin;       // "https://127.0.0.1:<port>": the host of the profile and update files
  std::string content_dir;  // our jars and configs, made at build time by make_content.sh
  int game_seconds = 20;    // how long the test game waits between its lines
  std::string running_version;
  bool newer_update = false;
  std::optional<std::string> update_binary;  // path of the executable a newer record names
};

struct DemoContent {
  nlohmann::json profiles;                          // {"profiles":[...]}
  std::map<std::string, nlohmann::json> manifests;  // SignedManifest by profile id
  nlohmann::json update_record;                     // not newer than the running version
  // With a newer update: its record, answered until its executable has been fetched once
  // (the installed copy reports the old version, and would otherwise update again and again).
  std::optional<nlohmann::json> newer_update_record;
  std::string newer_binary_path;
  std::shared_ptr<std::atomic<bool>> newer_update_taken = std::make_shared<std::atomic<bool>>(false);
  // A file whose creation lets the second half of its executable go: until then the download
  // goes on (empty: sent at once).
  std::string newer_binary_gate;
  FileTable files;     // by URL path on the demo host
  FileTable mirrored;  // by the official URL the mirror is asked for
};

Expected<DemoContent, std::string> build_demo_content(const ContentInput& input, const JavaArchive& java,
                                                      const Signer& signer);

}  // namespace velk::demo
