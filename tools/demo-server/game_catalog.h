// The game's official documents and files as the demo mirror serves them: a version list,
// version metadata, an asset index with its objects, libraries and a Fabric loader profile,
// all in the official formats and at the official URLs, but made of our own small files.
// The "game" is the launcher's test game: its steps are the version's game arguments.
#pragma once

#include <string>
#include <vector>

#include "minecraft/game_services.h"
#include "served_files.h"

namespace velk::demo {

// One game version of the list; `steps` are appended to its game arguments.
struct DemoGameVersion {
  std::string id;
  std::vector<std::string> steps;
};

struct GameCatalogInput {
  std::vector<DemoGameVersion> versions;
  std::string fabric_game_version;    // the version the Fabric profile is published for
  std::string fabric_loader_version;  // its loader version
  // Bytes of our own jars (see make_content.sh).
  std::string client_jar;
  std::string support_jar;
  std::string natives_java_jar;  // the natives library's own jar, on the classpath
  std::string natives_jar;       // its Linux classifier, unpacked into the natives folder
  std::string loader_jar;
  std::string intermediary_jar;
};

// The asset index id every demo version names.
inline constexpr char kDemoAssetIndexId[] = "velk-demo-1";

// Every mirrored file by its official URL on `services`' hosts.
FileTable build_game_catalog(const GameCatalogInput& input, const GameServices& services);

// The steps of a game that prints Russian and English lines to both streams, waits
// `seconds`, prints again and ends with `exit_code`.
std::vector<std::string> demo_game_steps(const std::string& title, int seconds, int exit_code);

}  // namespace velk::demo
